#pragma once
// A bill type of the combined list by its code, as the tests and benchmarks pick the type of a book they make.

#include "BillBooks.h"

#include <optional>

// The first type of the combined list (bill types, then custom formats) with that code, compared without case.
inline std::optional<CombinedBillType> FindCombinedBillType(const QSqlDatabase &db, const QString &code)
{
    for (const CombinedBillType &type : LoadCombinedBillTypes(db))
        if (type.code.compare(code, Qt::CaseInsensitive) == 0)
            return type;
    return std::nullopt;
}
