/*
 * Maps fixed message keys to English source text with numbered placeholders and has Qt translate
 * it; a key not in the table is itself translated as the source text.
 */
#include "app/shell/TWStringTable.h"

#include <QCoreApplication>
#include <cstring>

namespace TWStringTable {
namespace {

struct Row {
    const char* key;
    const char* english;
};

// Numbered placeholders let a translation reorder the values.
constexpr Row Rows[] = {
    {"%lu(single) of %@ selected, %@ available", "%1 of %2 selected, %3 available"},
    {"%lu(multiple) of %@ selected, %@ available", "%1 of %2 selected, %3 available"},
    {"%@ item, %@ available", "%1 item, %2 available"},
    {"%@ items, %@ available", "%1 items, %2 available"},
};

} // namespace

QString text(const char* key) {
    for (const Row& row : Rows)
        if (std::strcmp(row.key, key) == 0) return QCoreApplication::translate("TWStringTable", row.english);
    return QCoreApplication::translate("TWStringTable", key);
}

} // namespace TWStringTable
