#pragma once

// A request through the API's HTTP client that follows redirects itself, up
// to a limit the caller sets for that request. The client on its own follows
// none: its calls to the service must never be sent somewhere else.

#include "api/api_http_client.h"

namespace bw {

// Sends request and follows at most maxRedirects redirects (301, 302, 303,
// 307, 308 with a Location), each only to an https address on the standard
// port; any other redirect, and the one past the limit, is the response.
// Every hop has the request's own limits; failures are thrown as send's are.
QCoro::Task<ApiHttpResponse> sendFollowingRedirects(ApiHttpClient &client, ApiHttpRequest request,
                                                    int maxRedirects);

} // namespace bw
