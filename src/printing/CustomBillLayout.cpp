/*
 * Loads a custom bill layout and answers questions about it. LoadCustomBillFormat reads the layout
 * row, then its lines, captions and field boxes by the layout's ID, reading every numeric column
 * through number(). Each field box gets a kind from its name, a font from fontOf, a height from
 * customFieldBoxHeight, and a tag: the name for general boxes, the rounded 行 for item kinds, which
 * is what itemBoxes and generalBoxes match. customBillPaperSizeUsable and customBillUnusableValue
 * then refuse sizes and positions outside the allowed ranges.
 */
#include "CustomBillLayout.h"

#include "Database.h"
#include "Money.h"

#include <cmath>

CustomFieldKind customFieldKind(const QString &fieldName)
{
    static const struct {
        const char16_t *name;
        CustomFieldKind kind;
    } kinds[] = {
        {u"项目", CustomFieldKind::Item},     {u"摘要", CustomFieldKind::Summary}, {u"计量单位", CustomFieldKind::Unit},
        {u"数量", CustomFieldKind::Quantity}, {u"单价", CustomFieldKind::Price},   {u"金额", CustomFieldKind::Amount},
        {u"税额", CustomFieldKind::Tax},      {u"税率", CustomFieldKind::TaxRate},
    };
    for (const auto &k : kinds) {
        // An exact match against the eight item names; anything else, including a name with extra
        // blanks, is General.
        if (fieldName == QString::fromUtf16(k.name))
            return k.kind;
    }
    return CustomFieldKind::General;
}

QList<int> CustomBillFormat::itemBoxes(CustomFieldKind kind, int line) const
{
    QList<int> out;
    const QString tag = QString::number(line);
    for (int i = 0; i < fields.size(); ++i) {
        // Indices come back in field order, and several boxes may share one kind and line.
        if (fields[i].kind == kind && fields[i].tag == tag)
            out << i;
    }
    return out;
}

QList<int> CustomBillFormat::generalBoxes(const QString &name) const
{
    QList<int> out;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].kind == CustomFieldKind::General && fields[i].tag == name)
            out << i;
    }
    return out;
}

std::optional<QString> CustomBillFormat::firstGeneralValue(const QString &name) const
{
    const QList<int> boxes = generalBoxes(name);
    if (boxes.isEmpty())
        return std::nullopt;
    // The first box in field order decides when several general boxes share the name.
    return fields[boxes.first()].value;
}

void CustomBillFormat::setGeneral(const QString &name, const QString &value)
{
    // Writes every box of that name; a name the layout lacks changes nothing.
    for (int i : generalBoxes(name))
        fields[i].value = value;
}

bool customBillPaperSizeUsable(const CustomBillFormat &format)
{
    auto usable = [](double mm) { return mm >= 0 && mm <= kCustomBillLargestPaperMm; }; // false for NaN too
    return usable(format.width) && usable(format.height);
}

namespace {

QString mmText(double mm)
{
    // Six significant digits keep huge values short: 1e166 prints as "1e+166 毫米".
    return QString::number(mm, 'g', 6) + QStringLiteral(" 毫米");
}

} // namespace

QString customFieldDisplayName(const CustomBillFormatField &field)
{
    static const char16_t *const names[] = {u"项目", u"摘要", u"计量单位", u"数量", u"单价", u"金额", u"税额", u"税率"};
    if (field.kind == CustomFieldKind::General)
        return field.tag;
    // names is indexed by the enum value, so its order must stay that of Item to TaxRate; General
    // returns above and never indexes it.
    return QStringLiteral("第%1行%2").arg(field.tag, QString::fromUtf16(names[int(field.kind)]));
}

std::optional<CustomBillUnusableValue> customBillUnusableValue(const CustomBillFormat &format)
{
    // Comparisons that NaN fails, so a value that is no number is never usable.
    auto position = [](double mm) { return mm >= -kCustomBillLargestPaperMm && mm <= kCustomBillLargestPaperMm; };
    auto fontSize = [](double pt) { return pt > 0 && pt <= kCustomBillLargestFontPoints; };
    const QString where = QStringLiteral("位置");
    // Captions come first, then field boxes, then lines, and the first failure is returned; within
    // an element the font size is checked before the positions.
    for (const CustomBillFormatText &c : format.captions) {
        const QString element = QStringLiteral("文字“%1”").arg(c.text);
        if (!fontSize(c.font.size))
            return CustomBillUnusableValue{element, QStringLiteral("字号"),
                                           QString::number(c.font.size, 'g', 6) + QStringLiteral(" 磅")};
        for (const double v : {c.left, c.top})
            if (!position(v))
                return CustomBillUnusableValue{element, where, mmText(v)};
    }
    for (const CustomBillFormatField &f : format.fields) {
        const QString element = QStringLiteral("内容“%1”").arg(customFieldDisplayName(f));
        if (!fontSize(f.font.size))
            return CustomBillUnusableValue{element, QStringLiteral("字号"),
                                           QString::number(f.font.size, 'g', 6) + QStringLiteral(" 磅")};
        for (const double v : {f.left, f.top})
            if (!position(v))
                return CustomBillUnusableValue{element, where, mmText(v)};
        // Unlike a position, a width may not be negative.
        if (!(f.width >= 0 && f.width <= kCustomBillLargestPaperMm))
            return CustomBillUnusableValue{element, QStringLiteral("宽度"), mmText(f.width)};
    }
    for (int i = 0; i < format.lines.size(); ++i) {
        const CustomBillFormatLine &l = format.lines[i];
        for (const double v : {l.x1, l.y1, l.x2, l.y2})
            if (!position(v))
                return CustomBillUnusableValue{QStringLiteral("第%1条线").arg(i + 1), where, mmText(v)};
    }
    return std::nullopt;
}

QString customLayoutCodeOf(const QString &typeItem)
{
    // With no blank, section returns the whole text as the code; "AB 甲 乙" gives code "AB".
    return typeItem.section(u' ', 0, 0);
}

QString customLayoutNameOf(const QString &typeItem)
{
    const qsizetype blank = typeItem.indexOf(u' ');
    // Everything after the first blank, so "AB 甲 乙" gives the name "甲 乙".
    return blank < 0 ? QString() : typeItem.mid(blank + 1);
}

// The height of a field box in mm: the height of one line of the field name in its font, in twips, divided by
// 48.6 (about 1.17 lines). The published metrics of the named font are used where the table has the font.
static double customFieldBoxHeight(const PrintFont &font, const QString &fieldName)
{
    // Each newline in the field name adds a line to the box height.
    const qsizetype lines = fieldName.count(u'\n') + 1;
    // Without published metrics a line is 1.25 em: 9 pt gives 9 × 20 × 1.25 = 225 twips, and 225 /
    // 48.6 ≈ 4.63 mm.
    double lineTwips = font.size * 20.0 * 1.25;
    if (const auto m = publishedFontMetrics(font.name))
        lineTwips = m->heightEm * font.size * 20.0;
    return double(lines) * lineTwips / 48.6;
}

namespace {

// A number column as the database gives it: a number as it stands (an infinity stays one, to be refused with the
// layout, never read as its text "inf", which is no number and would pass for 0), a text as Val reads it.
double number(const QVariant &v)
{
    // Only a non-null numeric variant is read as a number; a null or text value is read through
    // Val.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        if (!v.isNull())
            return v.toDouble();
        break;
    default: break;
    }
    return Val(Db::toText(v));
}

PrintFont fontOf(const SqlQuery &q, int face, int size, int bold)
{
    PrintFont f;
    const QString name = q.text(face).trimmed();
    // An empty font name leaves PrintFont's own default name.
    if (!name.isEmpty())
        f.name = name;
    // No size given: the dialog's 9 pt. A size given is taken as it is, and refused with the layout when it is
    // no usable size (customBillUnusableValue).
    f.size = Db::isBlank(q.value(size)) ? 9.0 : number(q.value(size));
    f.bold = Db::toBool(q.value(bold));
    return f;
}

} // namespace

std::optional<CustomBillFormat> LoadCustomBillFormat(const QSqlDatabase &db, const QString &code, const QString &name,
                                                     bool preNumberedType, const QString &loginDepartmentCode)
{
    SqlQuery q(db);
    // The pre-numbered query leaves out 部门编号, so it matches the layout whatever department owns
    // it.
    if (preNumberedType) {
        q.exec(QStringLiteral("SELECT ID, 部门编号, 格式名称, 高, 宽, 编号字, 票据管理 FROM 票据自定义格式"
                              " WHERE 编号字 = ? AND 格式名称 = ? ORDER BY ID"),
               {code, name});
    } else {
        q.exec(QStringLiteral("SELECT ID, 部门编号, 格式名称, 高, 宽, 编号字, 票据管理 FROM 票据自定义格式"
                              " WHERE 部门编号 = ? AND 编号字 = ? AND 格式名称 = ? ORDER BY ID"),
               {loginDepartmentCode, code, name});
    }
    // ORDER BY ID with first() takes the lowest ID when several layouts match.
    if (!q.first())
        return std::nullopt;
    CustomBillFormat f;
    f.id = q.value(0).toLongLong();
    f.department = q.text(1);
    f.name = q.text(2);
    f.height = number(q.value(3));
    f.width = number(q.value(4));
    f.code = q.text(5);
    // Rounded before comparing: 0.4 gives false and 0.6 gives true.
    f.preNumbered = std::lround(number(q.value(6))) != 0;

    // The same query object is reused for each table; every query is keyed by the layout ID read
    // above.
    q.exec(QStringLiteral("SELECT X1, Y1, X2, Y2, W FROM 票据自定义格式线 WHERE 格式ID = ?"), {f.id});
    while (q.next()) {
        f.lines << CustomBillFormatLine{number(q.value(0)), number(q.value(1)), number(q.value(2)), number(q.value(3)),
                                        int(std::lround(number(q.value(4))))};
    }
    q.exec(QStringLiteral("SELECT 内容, L, T, 字体, 字号, 粗体 FROM 票据自定义格式文字 WHERE 格式ID = ?"), {f.id});
    while (q.next())
        f.captions << CustomBillFormatText{q.text(0), number(q.value(1)), number(q.value(2)), fontOf(q, 3, 4, 5)};
    q.exec(QStringLiteral("SELECT 内容, L, T, W, 行, 字体, 字号, 粗体 FROM 票据自定义格式内容 WHERE 格式ID = ?"),
           {f.id});
    while (q.next()) {
        CustomBillFormatField field;
        const QString fieldName = q.text(0);
        field.kind = customFieldKind(fieldName);
        field.left = number(q.value(1));
        field.top = number(q.value(2));
        field.width = number(q.value(3));
        field.font = fontOf(q, 5, 6, 7);
        // The height comes from the field name, not from the value the box later shows.
        field.height = customFieldBoxHeight(field.font, fieldName);
        field.tag =
            field.kind == CustomFieldKind::General ? fieldName : QString::number(std::lround(number(q.value(4))));
        f.fields << field;
    }
    return f;
}
