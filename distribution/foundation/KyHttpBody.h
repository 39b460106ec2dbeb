#pragma once
// Turning a request's fields and parts into a body: the url-encoded form, multipart/form-data
// with its boundary, numbered array fields, and file parts read from disk.

#include <foundation/KyHttpReq.h>

#include <set>
#include <string>

namespace KyHttp
{
// Letters and digits stay, a space becomes '+', every other byte "%xx" in lower case.
Bytes formEncode(const std::string &value);
// The fields in key order as key=value pairs joined by '&': keys are the callers' own names and
// go out as they are ("guids[0]", "app_id"), values are encoded.
Bytes encodeForm(const HttpReq &req);
// Nothing happens for an empty part map. Otherwise the body is rebuilt and the boundary is
// 24 hexadecimal digits from the system's random source, chosen so that no part contains it.
// Field and file names have '"', CR and LF written as %22, %0D and %0A, so a name cannot end
// its quoted string or add header lines.
void buildMultipart(const PartMap &parts, Bytes &body, std::string &boundary);
// name[0], name[1], ... in the set's order; existing entries of those keys are replaced.
void addArrayField(StringMap &fields, const std::string &name, const std::set<std::string> &values);
// Reads the file into the part and makes it an upload named after the file; when the read
// fails the part's file name stays as it was.
FormPart &loadFilePart(FormPart &part, const std::string &path);
} // namespace KyHttp
