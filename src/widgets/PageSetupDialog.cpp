/*
 * Builds a modal page set-up form from the given set-up and reads it back out. The paper list is
 * filled from m_sizes, so a row of the combo box and an entry of m_sizes share an index. setup()
 * relies on that to map the chosen row back to a QPageSize.
 */
#include "PageSetupDialog.h"

#include "WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

QString pageSizeText(const QPageSize &size)
{
    const QSizeF mm = size.size(QPageSize::Millimeter);
    // Each dimension is rounded to whole millimetres, with no decimals.
    return QStringLiteral("%1（%2 × %3 毫米）")
        .arg(size.name(), QString::number(mm.width(), 'f', 0), QString::number(mm.height(), 'f', 0));
}

PageSetupDialog::PageSetupDialog(const QString &printerName, const QList<QPageSize> &offered, const PageSetup &setup,
                                 QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PageSetupDialog"));
    setWindowTitle(QStringLiteral("页面设置"));
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    printer = named(new QLabel(printerName, this), QStringLiteral("Printer"));
    form->addRow(QStringLiteral("打印机："), printer);

    paper = named(new QComboBox(this), QStringLiteral("Paper"));
    // Invalid sizes are dropped before the list is built, so they never take up a row.
    for (const QPageSize &size : offered) {
        if (size.isValid())
            m_sizes << size;
    }
    int current = -1;
    for (int i = 0; i < m_sizes.size(); ++i) {
        // If several offered sizes are equivalent, the first of them is selected.
        if (m_sizes.at(i).isEquivalentTo(setup.pageSize)) {
            current = i;
            break;
        }
    }
    // A valid size that is missing from the list goes first, at row 0. An invalid set-up size
    // leaves current at -1, so no row is selected.
    if (current < 0 && setup.pageSize.isValid()) {
        m_sizes.prepend(setup.pageSize);
        current = 0;
    }
    // This loop adds rows in the order of m_sizes, which is what keeps the two lists parallel.
    for (const QPageSize &size : m_sizes)
        paper->addItem(pageSizeText(size));
    paper->setCurrentIndex(current);
    form->addRow(QStringLiteral("纸张大小："), paper);
    outer->addLayout(form);

    auto *orientation = new QGroupBox(QStringLiteral("方向"), this);
    auto *row = new QHBoxLayout(orientation);
    portrait = named(new QRadioButton(QStringLiteral("纵向"), orientation), QStringLiteral("Portrait"));
    landscape = named(new QRadioButton(QStringLiteral("横向"), orientation), QStringLiteral("Landscape"));
    row->addWidget(portrait);
    row->addWidget(landscape);
    row->addStretch(1);
    (setup.orientation == QPageLayout::Landscape ? landscape : portrait)->setChecked(true);
    outer->addWidget(orientation);

    fitToWidth = named(new QCheckBox(QStringLiteral("缩小到纸张宽度打印"), this), QStringLiteral("FitToWidth"));
    fitToWidth->setChecked(setup.fitToWidth);
    outer->addWidget(fitToWidth);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
}

PageSetup PageSetupDialog::setup() const
{
    PageSetup s;
    const int i = paper->currentIndex();
    // With no row selected (index -1), pageSize keeps PageSetup's default instead of reading
    // outside m_sizes.
    if (i >= 0 && i < m_sizes.size())
        s.pageSize = m_sizes.at(i);
    s.orientation = landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    s.fitToWidth = fitToWidth->isChecked();
    return s;
}
