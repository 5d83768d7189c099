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

int CustomBillFormat::countOf(CustomFieldKind kind) const
{
    int n = 0;
    for (const CustomBillFormatField &f : fields)
        n += f.kind == kind ? 1 : 0;
    return n;
}

std::optional<QString> CustomBillFormat::firstGeneralValue(const QString &name) const
{
    const QList<int> boxes = generalBoxes(name);
    if (boxes.isEmpty())
        return std::nullopt;
    return fields[boxes.first()].value;
}

void CustomBillFormat::setGeneral(const QString &name, const QString &value)
{
    for (int i : generalBoxes(name))
        fields[i].value = value;
}

bool customBillPaperSizeUsable(const CustomBillFormat &format)
{
    auto usable = [](double mm) { return mm >= 0 && mm <= kCustomBillLargestPaperMm; }; // false for NaN too
    return usable(format.width) && usable(format.height);
}

QString customLayoutCodeOf(const QString &typeItem)
{
    return typeItem.section(u' ', 0, 0);
}

QString customLayoutNameOf(const QString &typeItem)
{
    const qsizetype blank = typeItem.indexOf(u' ');
    return blank < 0 ? QString() : typeItem.mid(blank + 1);
}

double customFieldBoxHeight(const PrintFont &font, const QString &fieldName)
{
    const qsizetype lines = fieldName.count(u'\n') + 1;
    double lineTwips = font.size * 20.0 * 1.25;
    if (const auto m = publishedFontMetrics(font.name))
        lineTwips = m->heightEm * font.size * 20.0;
    return double(lines) * lineTwips / 48.6;
}

namespace {

double number(const QVariant &v)
{
    return Val(Db::toText(v));
}

PrintFont fontOf(const SqlQuery &q, int face, int size, int bold)
{
    PrintFont f;
    const QString name = q.text(face).trimmed();
    if (!name.isEmpty())
        f.name = name;
    const double points = number(q.value(size));
    f.size = points > 0 ? points : 9.0;
    f.bold = Db::toBool(q.value(bold));
    return f;
}

} // namespace

std::optional<CustomBillFormat> LoadCustomBillFormat(const QSqlDatabase &db, const QString &code, const QString &name,
                                                     bool preNumberedType, const QString &loginDepartmentCode)
{
    SqlQuery q(db);
    if (preNumberedType) {
        q.exec(QStringLiteral("SELECT ID, 部门编号, 格式名称, 高, 宽, 编号字, 票据管理 FROM 票据自定义格式"
                              " WHERE 编号字 = ? AND 格式名称 = ? ORDER BY ID"),
               {code, name});
    } else {
        q.exec(QStringLiteral("SELECT ID, 部门编号, 格式名称, 高, 宽, 编号字, 票据管理 FROM 票据自定义格式"
                              " WHERE 部门编号 = ? AND 编号字 = ? AND 格式名称 = ? ORDER BY ID"),
               {loginDepartmentCode, code, name});
    }
    if (!q.first())
        return std::nullopt;
    CustomBillFormat f;
    f.id = q.value(0).toLongLong();
    f.department = q.text(1);
    f.name = q.text(2);
    f.height = number(q.value(3));
    f.width = number(q.value(4));
    f.code = q.text(5);
    f.preNumbered = std::lround(number(q.value(6))) != 0;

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
        field.height = customFieldBoxHeight(field.font, fieldName);
        field.tag =
            field.kind == CustomFieldKind::General ? fieldName : QString::number(std::lround(number(q.value(4))));
        f.fields << field;
    }
    return f;
}
