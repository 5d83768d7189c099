#pragma once
// QFonts and their metrics on one paint device, looked up by PrintFont; shared by the surfaces that draw with
// QPainter.

#include "PrintSurface.h"

#include <QFont>
#include <QFontMetricsF>
#include <vector>

class QPaintDevice;

class PrintFontCache {
public:
    explicit PrintFontCache(const QPaintDevice *device) : m_device(device) {}

    struct Entry {
        PrintFont key;
        QFont font;
        QFontMetricsF metrics;
    };

    const Entry &get(const PrintFont &f)
    {
        if (m_last < m_entries.size() && m_entries[m_last].key == f)
            return m_entries[m_last];
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].key == f) {
                m_last = i;
                return m_entries[i];
            }
        }
        QFont font(f.name);
        font.setPointSizeF(f.size > 0 ? f.size : 1.0);
        font.setBold(f.bold);
        // Latin and Chinese text need no shaping. Shaped, the CJK fonts give digits inside Latin text
        // alternate glyphs that the PDF writer cannot map back to characters: the digits of "PL-00000012"
        // would be missing from a PDF's text (search, copy, reading back).
        font.setStyleStrategy(QFont::PreferNoShaping);
        m_entries.push_back(Entry{f, font, QFontMetricsF(font, m_device)});
        m_last = m_entries.size() - 1;
        return m_entries.back();
    }

private:
    const QPaintDevice *m_device;
    std::vector<Entry> m_entries;
    size_t m_last = 0;
};
