#pragma once
// The page set-up the program offers for a printer (the PDF printer too), as printer drivers do: the paper size,
// its orientation, and fitting a page wider than the paper to the paper's width.

#include "PageSetup.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

class PageSetupDialog : public QDialog {
    Q_OBJECT
public:
    // offered: the paper sizes to choose from (the set-up's own paper is added where it is missing).
    PageSetupDialog(const QString &printerName, const QList<QPageSize> &offered, const PageSetup &setup,
                    QWidget *parent = nullptr);

    // The set-up as the dialog shows it.
    PageSetup setup() const;

    QLabel *printer = nullptr;
    QComboBox *paper = nullptr;
    QRadioButton *portrait = nullptr;
    QRadioButton *landscape = nullptr;
    QCheckBox *fitToWidth = nullptr;

private:
    QList<QPageSize> m_sizes; // parallel to the entries of paper
};

// The text of a paper size in the list: its name and its size in millimetres, "A4（210 × 297 毫米）".
QString pageSizeText(const QPageSize &size);
