#pragma once
// How the stock-in window hands a value to the windows it opens modally. A window implements the interface that
// fits it; one that does not is handed the value through its controls as they have always carried it (the bill
// browser's text box Text1, the batch generation's frame Frame1 and its Tag).

#include <QString>

// The bill browser: lists the bills of the book it is given.
class BookNumberReceiver {
public:
    virtual ~BookNumberReceiver() = default;
    virtual void ReceiveBookNumber(const QString &bookNumber) = 0;
};

// The batch generation: works for the manager group it is given (管理人ID).
class ManagerGroupReceiver {
public:
    virtual ~ManagerGroupReceiver() = default;
    virtual void ReceiveManagerGroup(qint64 groupId) = 0;
};
