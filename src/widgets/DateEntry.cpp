/*
 * Makes date editors select the section at the cursor after focus, a click or a cursor key,
 * through one event filter on the editor and its inner line edit, and turns down a reversed date
 * range with a prompt.
 */
#include "DateEntry.h"

#include "Prompter.h"

#include <QDate>
#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

class DateEntryFilter : public QObject {
public:
    explicit DateEntryFilter(QDateTimeEdit *edit) : QObject(edit), m_edit(edit) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::MouseButtonRelease: selectSectionLater(); break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End)
                selectSectionLater();
            break;
        }
        default: break;
        }
        // Returns false so the editor still handles every event itself; the filter only adds a
        // selection afterwards.
        return false;
    }

private:
    // After the click or key has placed the cursor.
    void selectSectionLater()
    {
        // A zero-delay timer runs after the editor has handled the event and moved its cursor, so
        // currentSection is already the new one.
        QTimer::singleShot(0, this, [this] {
            if (m_edit && m_edit->hasFocus())
                m_edit->setSelectedSection(m_edit->currentSection());
        });
    }

    QPointer<QDateTimeEdit> m_edit;
};

} // namespace

void MakeDateTypeable(QDateTimeEdit *edit)
{
    if (!edit)
        return;
    auto *filter = new DateEntryFilter(edit);
    edit->installEventFilter(filter);
    if (auto *line = edit->findChild<QLineEdit *>())
        line->installEventFilter(filter);
}

bool RefuseReversedDateRange(const QDate &first, const QDate &last, QWidget *parent)
{
    // Invalid or equal dates pass without a prompt.
    if (!first.isValid() || !last.isValid() || last >= first)
        return false;
    prompt(ReversedDateRangeText, PromptIcon::Information, QStringLiteral("系统提示"), PromptButtons::Ok, parent);
    return true;
}
