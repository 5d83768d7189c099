#pragma once

// A journal entry of the journal tests: an invoice of an order of its own, numbered by its id.

#include "IssuedInvoiceJournal.h"

#include <QDate>

inline IssuedInvoice JournalTestEntry(const QString &id)
{
    IssuedInvoice e;
    e.id = id;
    e.database = QStringLiteral("sqlite:/test.db");
    e.orderNumber = id;
    e.bookNumber = QStringLiteral("044031900111");
    e.billNumber = id;
    e.panel.orderNumber = id;
    e.panel.invoiceDate = QDate(2024, 5, 20);
    return e;
}
