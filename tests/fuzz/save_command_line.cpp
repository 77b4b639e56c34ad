// `stowy save`'s arguments and standard input. The input's fields (cut at NUL bytes) are the
// arguments, but for the last, which is standard input.
#include "FuzzInput.h"
#include "cli/SaveCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QByteArray> fields = FuzzInput::fields(data, size);
    const QByteArray input = fields.takeLast();
    QStringList arguments;
    for (const QByteArray &field : fields)
        arguments.append(QString::fromUtf8(field));
    const SaveCommandLine command = SaveCommandLine::parse(
        arguments, QStringLiteral("/home/someone"), [&input] { return input; });
    if (command.usageError.isEmpty() && !command.help) {
        for (const Handover::SaveItem &item : command.request.items) {
            if (const auto *file = std::get_if<DroppedFile>(&item))
                FuzzInput::require(file->url.isLocalFile(), "a file to save is a local file");
        }
        // What the command reads it sends to the running app, which must read it as sent.
        FuzzInput::require(Handover::decodeRequest(Handover::encode(command.request))
                               == Handover::Request(command.request),
                           "the save request survives the channel");
    }
    return 0;
}
