#pragma once

#include <QString>

#include <memory>

class ConnectorAPI;

// Checks that every connection kind must pass the same way. The caller has
// made the given table with the columns id (auto-increment key), name
// and email (texts of up to 200 characters, 4-byte UTF-8 included), amount
// (64-bit integer), price (double), created (date-time or text), flag
// (integer) and data (blob).
class DatabaseConformance
{
public:
    // Texts with quotes, backslashes, non-ASCII characters, a value equal to
    // a column name and an injection attempt go in and come back byte-exact;
    // ids and 64-bit integers keep their precision; counts report the rows
    // found or changed.
    static void CheckRoundTrip(const std::shared_ptr<ConnectorAPI> &connector, const QString &table);
    // A failing statement is recorded, never thrown, and the next success
    // clears it.
    static void CheckFailureIsRecorded(const std::shared_ptr<ConnectorAPI> &connector, const QString &table);
};
