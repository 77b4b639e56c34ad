// stowy-devserver's REST query and filter syntax ("select", "order", "limit", "offset",
// "column=op.value"), read from a URL query against each table.
#include "FuzzInput.h"
#include "devserver/RestError.h"
#include "devserver/RestQuery.h"

#include <QUrlQuery>

using namespace DevServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QUrlQuery query(QString::fromUtf8(FuzzInput::bytes(data, size)));
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const TableSchema &table : dataTables()) {
        try {
            const ReadQuery read = ReadQuery::parse(table, items);
            const QString sql = read.sql(table);
            // Values are bound, never written into the statement.
            FuzzInput::require(read.values(QStringLiteral("owner")).size()
                                   == qsizetype(sql.count(u'?')),
                               "every value is bound to a placeholder");
        } catch (const RestError &) {
        }
    }
    return 0;
}
