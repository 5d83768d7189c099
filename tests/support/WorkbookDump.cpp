#include "WorkbookDump.h"

#include <QHash>
#include <QStringList>

#include <pugixml.hpp>
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Archive {
    zip_t *zip = nullptr;
    ~Archive()
    {
        if (zip)
            zip_discard(zip);
    }
    bool read(const std::string &name, std::string *out) const
    {
        zip_stat_t st;
        if (zip_stat(zip, name.c_str(), 0, &st) != 0 || st.size > 256u * 1024 * 1024)
            return false;
        zip_file_t *f = zip_fopen(zip, name.c_str(), 0);
        if (!f)
            return false;
        out->resize(st.size);
        const zip_int64_t n = zip_fread(f, out->data(), st.size);
        zip_fclose(f);
        return n == zip_int64_t(st.size);
    }
};

QString text(const pugi::xml_node &n)
{
    QString out;
    for (const pugi::xpath_node &t : n.select_nodes(".//*[local-name()='t']"))
        out += QString::fromUtf8(t.node().text().get());
    return out;
}

QString quoted(const QString &s)
{
    QString t = s;
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// The cell formats of styles.xml, each as a short description.
QStringList cellFormats(const pugi::xml_document &styles)
{
    const pugi::xml_node sheet = styles.child("styleSheet");
    std::vector<QString> fonts, fills, borders;
    for (const pugi::xml_node &f : sheet.child("fonts").children("font")) {
        QString d = QStringLiteral("size=") + QString::fromUtf8(f.child("sz").attribute("val").value());
        if (f.child("b"))
            d += QStringLiteral(" bold");
        if (f.child("i"))
            d += QStringLiteral(" italic");
        fonts.push_back(d);
    }
    for (const pugi::xml_node &f : sheet.child("fills").children("fill")) {
        const pugi::xml_node p = f.child("patternFill");
        const QString type = QString::fromUtf8(p.attribute("patternType").value());
        fills.push_back(type == QLatin1String("none") || type == QLatin1String("gray125") || type.isEmpty()
                            ? QString()
                            : QStringLiteral(" fill=")
                                  + QString::fromUtf8(p.child("fgColor").attribute("rgb").value()));
    }
    for (const pugi::xml_node &b : sheet.child("borders").children("border")) {
        QStringList sides;
        for (const char *side : {"left", "right", "top", "bottom"}) {
            const QString style = QString::fromUtf8(b.child(side).attribute("style").value());
            if (!style.isEmpty())
                sides << QString::fromLatin1(side) + QLatin1Char(':') + style;
        }
        borders.push_back(sides.isEmpty() ? QString() : QStringLiteral(" border=") + sides.join(u','));
    }
    QStringList out;
    for (const pugi::xml_node &xf : sheet.child("cellXfs").children("xf")) {
        const size_t font = xf.attribute("fontId").as_uint();
        const size_t fill = xf.attribute("fillId").as_uint();
        const size_t border = xf.attribute("borderId").as_uint();
        QString d = font < fonts.size() ? fonts[font] : QStringLiteral("size=?");
        const pugi::xml_node a = xf.child("alignment");
        if (a.attribute("horizontal"))
            d += QStringLiteral(" h=") + QString::fromUtf8(a.attribute("horizontal").value());
        if (a.attribute("vertical"))
            d += QStringLiteral(" v=") + QString::fromUtf8(a.attribute("vertical").value());
        if (a.attribute("wrapText").as_bool())
            d += QStringLiteral(" wrap");
        if (fill < fills.size())
            d += fills[fill];
        if (border < borders.size())
            d += borders[border];
        const QString numFmt = QString::fromUtf8(xf.attribute("numFmtId").value());
        if (!numFmt.isEmpty() && numFmt != QLatin1String("0"))
            d += QStringLiteral(" numFmt=") + numFmt;
        out << d;
    }
    return out;
}

} // namespace

QString DumpWorkbook(const QString &fileName)
{
    Archive a;
    int err = 0;
    a.zip = zip_open(fileName.toLocal8Bit().constData(), ZIP_RDONLY, &err);
    if (!a.zip)
        return QStringLiteral("unreadable: not a zip package (%1)\n").arg(err);
    std::string workbookXml, relsXml, stylesXml, sharedXml;
    if (!a.read("xl/workbook.xml", &workbookXml) || !a.read("xl/_rels/workbook.xml.rels", &relsXml))
        return QStringLiteral("unreadable: no workbook part\n");
    pugi::xml_document workbook, rels, styles, shared;
    workbook.load_buffer(workbookXml.data(), workbookXml.size());
    rels.load_buffer(relsXml.data(), relsXml.size());
    if (a.read("xl/styles.xml", &stylesXml))
        styles.load_buffer(stylesXml.data(), stylesXml.size());
    QStringList sharedStrings;
    if (a.read("xl/sharedStrings.xml", &sharedXml)) {
        shared.load_buffer(sharedXml.data(), sharedXml.size());
        for (const pugi::xml_node &si : shared.child("sst").children("si"))
            sharedStrings << text(si);
    }
    const QStringList formats = cellFormats(styles);
    QHash<QString, QString> targets;
    for (const pugi::xml_node &r : rels.child("Relationships").children("Relationship"))
        targets.insert(QString::fromUtf8(r.attribute("Id").value()), QString::fromUtf8(r.attribute("Target").value()));

    QString out;
    for (const pugi::xml_node &s : workbook.child("workbook").child("sheets").children("sheet")) {
        const QString name = QString::fromUtf8(s.attribute("name").value());
        QString target = targets.value(QString::fromUtf8(s.attribute("r:id").value()));
        target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
        out += QStringLiteral("sheet ") + quoted(name) + QLatin1Char('\n');
        std::string sheetXml;
        if (!a.read(target.toStdString(), &sheetXml)) {
            out += QStringLiteral("  unreadable part ") + target + QLatin1Char('\n');
            continue;
        }
        pugi::xml_document sheet;
        sheet.load_buffer(sheetXml.data(), sheetXml.size());
        const pugi::xml_node ws = sheet.child("worksheet");
        for (const pugi::xml_node &c : ws.child("cols").children("col"))
            out += QStringLiteral("  col %1-%2 width=%3%4\n")
                       .arg(c.attribute("min").as_int())
                       .arg(c.attribute("max").as_int())
                       .arg(QString::fromUtf8(c.attribute("width").value()))
                       .arg(c.attribute("hidden").as_bool() ? QStringLiteral(" hidden") : QString());
        for (const pugi::xml_node &m : ws.child("mergeCells").children("mergeCell"))
            out += QStringLiteral("  merge ") + QString::fromUtf8(m.attribute("ref").value()) + QLatin1Char('\n');
        for (const pugi::xml_node &row : ws.child("sheetData").children("row")) {
            for (const pugi::xml_node &c : row.children("c")) {
                const QString type = QString::fromUtf8(c.attribute("t").value());
                QString value;
                if (type == QLatin1String("inlineStr"))
                    value = quoted(text(c.child("is")));
                else if (type == QLatin1String("s")) {
                    const int i = c.child("v").text().as_int(-1);
                    value = quoted(i >= 0 && i < sharedStrings.size() ? sharedStrings.at(i) : QStringLiteral("?"));
                } else if (type == QLatin1String("str"))
                    value = quoted(QString::fromUtf8(c.child("v").text().get()));
                else if (c.child("v"))
                    value = QString::fromUtf8(c.child("v").text().get());
                else
                    value = QStringLiteral("(empty)");
                const int xf = c.attribute("s").as_int(0);
                out += QStringLiteral("  ") + QString::fromUtf8(c.attribute("r").value()) + QLatin1Char(' ') + value
                       + QStringLiteral(" [") + (xf < formats.size() ? formats.at(xf) : QStringLiteral("?"))
                       + QStringLiteral("]\n");
            }
        }
    }
    return out;
}
