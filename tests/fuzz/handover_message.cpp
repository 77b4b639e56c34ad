// The single-instance channel: any local process of the user may write a line to it.
#include "FuzzInput.h"
#include "handover/HandoverMessage.h"

using namespace Handover;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line = FuzzInput::bytes(data, size);
    // A message that reads back is written out again and must read back as itself.
    if (const auto request = decodeRequest(line)) {
        const QByteArray again = std::visit([](const auto &r) { return encode(r); }, *request);
        FuzzInput::require(decodeRequest(again) == request, "a request survives its round trip");
    }
    if (const auto reply = decodeReply(line))
        FuzzInput::require(decodeReply(encode(*reply)) == reply, "a reply survives its round trip");
    return 0;
}
