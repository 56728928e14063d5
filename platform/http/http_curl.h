#pragma once
// The libcurl backend: real HTTP and HTTPS. One worker thread per session
// drives every transfer through a curl multi handle and delivers each
// notification, exactly one for each send, receiveResponse and read the
// caller starts. Idle, the worker sleeps until a request wakes it.
// TLS is used exactly when the URL's scheme is https, and the peer's
// certificate and host name are always verified.
#include "platform/http/http.h"

namespace plat::http {

// Null when libcurl cannot start. caFile names PEM certificates to trust
// instead of the system's authorities (tests trust their own server this
// way); verification stays on either way.
Session* openCurlSession(const char* userAgent, const char* caFile = nullptr);

} // namespace plat::http
