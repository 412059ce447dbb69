#pragma once

namespace bw {

// Makes the payment controls' view models QML types of the Brindlewave
// module; once is enough.
void registerPaymentQmlTypes();

} // namespace bw
