#pragma once
// Pieces of the transfer that callers and tests see on their own: the reply header map, the
// user agent and the reply body log. The transfer itself is HttpReq::perform.

#include <foundation/KyHttpReq.h>

#include <cstdint>
#include <string>

namespace KyHttp
{
// "kyvane2 lib", plus " / " and the manager's suffix when it has one.
std::string userAgent(const std::string &suffix);
// Lines split at CRLF; key before the first ':', value after it, both trimmed; later lines win.
StringMap parseReplyHeaders(const Bytes &raw);
// Between two "=======" lines, with jwt, login, token and other credential values hidden
// whatever the content type says (for other text the dump reads as the raw one).
void logReplyBody(const void *data, uint32_t len, const char *contentType);

// libcurl's callbacks, each given the request.
size_t writeBody(char *data, size_t size, size_t count, void *req);
size_t writeHeaders(char *data, size_t size, size_t count, void *req);
// Installed for every transfer, so a stop is noticed while no data flows; the percentage goes
// to the callback when there is one.
int reportProgress(void *req, double dlTotal, double dlNow);
void traceCurl(const char *text, size_t len);
} // namespace KyHttp
