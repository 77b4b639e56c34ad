// The "projects" rows and the "profiles" row the database API sends.
#include "FuzzInput.h"
#include "backend/BackendErrors.h"
#include "backend/JsonFields.h"
#include "projects/ProjectRow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        // A DecodingError from reading the body or from either decoder ends the input without
        // failing it.
        const QJsonArray rows = JsonFields::parseArray(FuzzInput::bytes(data, size));
        QString errorText;
        if (!decodeProjectRows(rows, &errorText))
            FuzzInput::require(!errorText.isEmpty(), "a refused reply says why");
        // errorText is reused here; only the project decoder's refusal is checked for a reason.
        decodeAllBubbleRows(rows, &errorText);
    } catch (const DecodingError &) {
    }
    return 0;
}
