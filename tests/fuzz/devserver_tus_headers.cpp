// The "Upload-Metadata" field of resumable uploads, as any local process sends it to
// stowy-devserver: read, or refused as a bad request; and the field the app writes, of any
// values, reads back as written.
#include "FuzzInput.h"
#include "backend/StorageRequests.h"
#include "devserver/ResumableUploads.h"
#include "devserver/StorageError.h"

using namespace DevServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        ResumableUploads::parseMetadata(FuzzInput::bytes(data, size));
    } catch (const StorageError &error) {
        FuzzInput::require(error.statusCode == QLatin1String("400"),
                           "malformed metadata is a bad request");
    }

    static const QByteArrayList keys{"bucketName", "objectName", "contentType", "cacheControl"};
    const QList<QByteArray> values = FuzzInput::fields(data, size);
    QList<std::pair<QByteArray, QString>> pairs;
    for (qsizetype i = 0; i < values.size() && i < keys.size(); ++i)
        pairs.append({keys.at(i), QString::fromUtf8(values.at(i))});
    const QHash<QString, QString> read
        = ResumableUploads::parseMetadata(StorageRequests::uploadMetadata(pairs));
    FuzzInput::require(read.size() == pairs.size(), "every pair reads back");
    for (const auto &[key, value] : pairs)
        FuzzInput::require(read.value(QString::fromLatin1(key)) == value,
                           "a value reads back as written");
    return 0;
}
