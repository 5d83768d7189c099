#include "WindowGeometry.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFocusFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QRubberBand>
#include <QScrollArea>
#include <QSizeGrip>
#include <QTabBar>
#include <QWidget>

namespace {

// Controls whose children are their own inner parts, laid out by Qt: checked as a whole, not entered.
bool isComposite(const QWidget *w)
{
    if (qobject_cast<const QScrollArea *>(w))
        return false;
    return qobject_cast<const QAbstractScrollArea *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || qobject_cast<const QComboBox *>(w) || qobject_cast<const QTabBar *>(w)
           || qobject_cast<const QLineEdit *>(w) || qobject_cast<const QCalendarWidget *>(w)
           || qobject_cast<const QMenuBar *>(w) || qobject_cast<const QAbstractButton *>(w);
}

// Helpers Qt puts on top of other widgets on purpose.
bool isDecoration(const QWidget *w)
{
    return w->isWindow() || qobject_cast<const QFocusFrame *>(w) || qobject_cast<const QRubberBand *>(w)
           || qobject_cast<const QSizeGrip *>(w);
}

QString describe(const QWidget *w)
{
    QString text = w->objectName();
    if (text.isEmpty() || text.startsWith(QLatin1String("qt_"))) {
        QString caption;
        if (auto label = qobject_cast<const QLabel *>(w))
            caption = label->text();
        else if (auto button = qobject_cast<const QAbstractButton *>(w))
            caption = button->text();
        else if (auto box = qobject_cast<const QGroupBox *>(w))
            caption = box->title();
        text = QString::fromLatin1(w->metaObject()->className());
        if (!caption.isEmpty())
            text += QStringLiteral("\"%1\"").arg(caption.left(20));
    }
    return text;
}

QString pathOf(const QWidget *w, const QWidget *window)
{
    QStringList parts;
    for (const QWidget *p = w; p && p != window; p = p->parentWidget()) {
        if (!p->objectName().startsWith(QLatin1String("qt_")) || p == w)
            parts.prepend(describe(p));
    }
    parts.prepend(describe(window));
    return parts.join(u'/');
}

QString rectText(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QSize neededSize(const QWidget *w)
{
    QSize need = w->minimumSize();
    const QSize hint = w->minimumSizeHint();
    const QSizePolicy policy = w->sizePolicy();
    // A control that says it may be given any size (Ignored) asks nothing of its hint.
    if (hint.width() > 0 && policy.horizontalPolicy() != QSizePolicy::Ignored)
        need.setWidth(qMax(need.width(), hint.width()));
    if (hint.height() > 0 && policy.verticalPolicy() != QSizePolicy::Ignored)
        need.setHeight(qMax(need.height(), hint.height()));
    return need;
}

void checkChildren(QWidget *parent, QWidget *window, bool boundedByParent, QStringList &problems)
{
    QList<QWidget *> shown;
    for (QObject *o : parent->children()) {
        auto w = qobject_cast<QWidget *>(o);
        if (!w || isDecoration(w) || !w->isVisibleTo(window))
            continue;
        shown.append(w);
    }
    const QRect inside = parent->rect();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QWidget *w = shown.at(i);
        const QRect g = w->geometry();
        if (boundedByParent && !inside.contains(g)) {
            problems << QStringLiteral("%1 %2 lies outside %3 %4")
                            .arg(pathOf(w, window), rectText(g), describe(parent), rectText(inside));
        }
        const QSize need = neededSize(w);
        if (g.width() < need.width() || g.height() < need.height()) {
            problems << QStringLiteral("%1 is %2x%3, smaller than it needs (%4x%5)")
                            .arg(pathOf(w, window))
                            .arg(g.width())
                            .arg(g.height())
                            .arg(need.width())
                            .arg(need.height());
        }
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            QWidget *other = shown.at(j);
            if (g.intersects(other->geometry())) {
                problems << QStringLiteral("%1 %2 overlaps %3 %4")
                                .arg(pathOf(w, window), rectText(g), pathOf(other, window),
                                     rectText(other->geometry()));
            }
        }
        if (auto scroll = qobject_cast<QScrollArea *>(w)) {
            // The scrolled page may be larger than its viewport; its own children are checked as usual.
            if (QWidget *page = scroll->widget(); page && page->isVisibleTo(window))
                checkChildren(page, window, true, problems);
        } else if (auto sub = qobject_cast<QMdiSubWindow *>(w)) {
            if (QWidget *inner = sub->widget(); inner && inner->isVisibleTo(window))
                checkChildren(inner, window, true, problems);
        } else if (!isComposite(w)) {
            checkChildren(w, window, true, problems);
        }
    }
}

} // namespace

QStringList windowGeometryProblems(QWidget *window)
{
    QStringList problems;
    if (!window)
        return {QStringLiteral("no window")};
    // Layouts settle on posted events; the check looks at what the user would see.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget *root = window;
    if (auto sub = qobject_cast<QMdiSubWindow *>(window); sub && sub->widget())
        root = sub->widget();
    checkChildren(root, window, true, problems);
    return problems;
}

QString saveWindowPicture(QWidget *window, const QString &name)
{
    if (!window)
        return {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QString fileName = name;
    for (QChar &c : fileName) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>'
            || c == u'|' || c.unicode() < 0x20)
            c = u'_';
    }
    const QString dir = QStringLiteral(BILLS_TESTS_BUILD_DIR "/pictures");
    if (!QDir().mkpath(dir))
        return {};
    const QString path = dir + u'/' + fileName + QStringLiteral(".png");
    if (!window->grab().save(path, "PNG"))
        return {};
    return path;
}
