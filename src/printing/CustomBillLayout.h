#pragma once
// A custom bill layout as the host's designer keeps it (paper size, straight lines, fixed captions and data
// fields, all in millimetres from the paper's top-left corner), loaded into the model the custom bill dialog
// previews, fills and prints.
//
// Field boxes come in eight item kinds, each showing one item line of the bill (its `行`), and general boxes
// named by their field (付款人, 合计金额, ...). Boxes are addressed by kind and line, or by name; several boxes
// may share an address and each receives the value.

#include "PrintSurface.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

enum class CustomFieldKind {
    Item,     // 项目
    Summary,  // 摘要
    Unit,     // 计量单位
    Quantity, // 数量
    Price,    // 单价
    Amount,   // 金额
    Tax,      // 税额
    TaxRate,  // 税率
    General,  // any other name
};

// The kind a field name makes (exact comparison with the eight item-field names).
CustomFieldKind customFieldKind(const QString &fieldName);

struct CustomBillFormatLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // mm
    int width = 1;                         // pen width in device dots
};

struct CustomBillFormatText {
    QString text;
    double left = 0, top = 0; // mm
    PrintFont font;
};

struct CustomBillFormatField {
    CustomFieldKind kind = CustomFieldKind::General;
    QString tag;                         // item kinds: the line number as decimal text; general: the field name
    double left = 0, top = 0, width = 0; // mm
    double height = 0;                   // mm: the preview box's height, from the field name in its font
    PrintFont font;
    QString value;             // what the box shows and prints
    bool rightAligned = false; // general boxes only, set by the data fill for 合计金额
};

struct CustomBillFormat {
    qint64 id = 0;
    QString department;       // 部门编号
    QString name;             // 格式名称
    double height = 0;        // 高, mm
    double width = 0;         // 宽, mm
    QString code;             // 编号字 (LoadedFormatCode)
    bool preNumbered = false; // 票据管理 not 0 (LoadedFormatPreNumbered)
    QList<CustomBillFormatLine> lines;
    QList<CustomBillFormatText> captions;
    QList<CustomBillFormatField> fields; // in the order read

    // Boxes of an item kind whose tag is the line number in decimal digits.
    QList<int> itemBoxes(CustomFieldKind kind, int line) const;
    // General boxes with this name.
    QList<int> generalBoxes(const QString &name) const;
    // The text of the first general box with this name; nothing when the layout has none.
    std::optional<QString> firstGeneralValue(const QString &name) const;
    void setGeneral(const QString &name, const QString &value);
};

// The largest paper a layout may name, in millimetres, either way.
inline constexpr double kCustomBillLargestPaperMm = 1000.0;
// Whether the layout's paper can be shown and printed: width and height each a number from 0 to
// kCustomBillLargestPaperMm. A layout beyond that (a mistyped 1e300) is refused before it reaches the canvas.
bool customBillPaperSizeUsable(const CustomBillFormat &format);

// The largest font size a layout may give, in points (a letter about 35 cm high).
inline constexpr double kCustomBillLargestFontPoints = 1000.0;

// A value of the layout that cannot be shown or printed: a font size that is not a number above 0 and up to
// kCustomBillLargestFontPoints, a position (the left and top of a caption or a field box, the end points of a
// line) that is not a number within kCustomBillLargestPaperMm either way of the paper's corner, or a field box's
// width that is not a number from 0 to kCustomBillLargestPaperMm. A mistyped 1e166 would otherwise reach the
// fitting of texts to their boxes and the painter.
struct CustomBillUnusableValue {
    QString element; // the caption, the field box or the line, as the clerk finds it in the designer
    QString what;    // 字号, 位置, 宽度
    QString value;   // the number with its unit
};
// The first unusable value in the order captions, field boxes, lines; nothing when every value is usable.
std::optional<CustomBillUnusableValue> customBillUnusableValue(const CustomBillFormat &format);

// The name of a field box as the designer shows it: a general box's name, an item box's name and its line.
QString customFieldDisplayName(const CustomBillFormatField &field);

// The layout name of a bill-type item "编号字 格式名称": everything after the first blank, taken whole (a name
// may hold blanks); the code is the text before it. Without a blank the name is empty.
QString customLayoutCodeOf(const QString &typeItem);
QString customLayoutNameOf(const QString &typeItem);

// Loads the layout of this code and name: for a pre-numbered layout (the type item is set) whoever owns it,
// else only the login department's own. Nothing when no layout matches. Throws DbError.
std::optional<CustomBillFormat> LoadCustomBillFormat(const QSqlDatabase &db, const QString &code, const QString &name,
                                                     bool preNumberedType, const QString &loginDepartmentCode);
