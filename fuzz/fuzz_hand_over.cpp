// The single-instance messages a second copy (or anything else the same user runs) writes to the pipe.
// A message asks for the window exactly when its bytes up to the first zero byte are UTF-8 holding one
// JSON array nested no deeper than kJsonDepth; the answer is checked against a reading that does not
// use the product's decoder or nesting check.
#include "FuzzSupport.h"

#include "app/HandOver.h"
#include "common/Limits.h"

#include <cstdint>

using namespace quorix;
using quorix::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool asks = isActivationRequest(message);

    // nlohmann's reader refuses malformed and cut-off UTF-8 on its own, as the message's rule asks.
    const qsizetype zero = message.indexOf('\0');
    const fuzz::JsonShape shape = fuzz::jsonShape(zero < 0 ? message : message.left(zero));
    check(asks == (shape.valid && shape.array && shape.depth <= limits::kJsonDepth));

    // Whatever follows the first zero byte does not change the answer.
    check(asks == isActivationRequest(message + QByteArray(1, '\0') + message));
    return 0;
}
