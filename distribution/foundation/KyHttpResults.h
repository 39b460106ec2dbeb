#pragma once
// The result codes an HTTP request hands its callback (IHttpCallback::onError). They are
// libcurl's numbers, passed on as libcurl gives them; these are the ones the libraries act on
// by name. The libcurl boundary checks each against libcurl's own constant.

#include <cstdint>

namespace KyHttpResult
{
constexpr int32_t ok = 0;
// No transfer could be made (also a request that could not be set up).
constexpr int32_t failedInit = 2;
constexpr int32_t hostUnresolved = 6;
// The server answered with a status other than 200.
constexpr int32_t statusNotOk = 22;
// The receiver refused the data: a cancelled transfer.
constexpr int32_t writeError = 23;
constexpr int32_t timedOut = 28;
constexpr int32_t tlsConnectFailed = 35;
// The progress callback stopped the transfer: a cancelled transfer.
constexpr int32_t abortedByCallback = 42;
constexpr int32_t badArgument = 43;
// A rejected peer certificate, as older libcurl reports it.
constexpr int32_t peerCertRejected = 51;
// The peer's certificate did not verify against the CA bundle.
constexpr int32_t peerCertUnverified = 60;
constexpr int32_t caFileBad = 77;
constexpr int32_t remoteFileMissing = 78;

// True for the codes of a transfer that was cancelled on our side.
constexpr bool isCancelled(int32_t code) { return code == writeError || code == abortedByCallback; }
} // namespace KyHttpResult
