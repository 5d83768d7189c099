#pragma once
// The printer (PDF files, where the tests run) on a disk that takes no more than `bytes` of any file while the
// document is written: from its first drawing to its end. Only the printout's own file meets the full disk; the
// test database and the settings before and after it do not.

#include "FileSizeLimit.h"
#include "PrinterSurface.h"

#include <optional>

class FullDiskPrinter : public PrinterSurface {
public:
    FullDiskPrinter(rlim_t bytes, const QString &reportName, const QString &printout = {})
        : PrinterSurface(reportName, printout), m_bytes(bytes)
    {
    }
    FullDiskPrinter(rlim_t bytes, const QString &reportName, const QSizeF &sheetMm)
        : PrinterSurface(reportName, sheetMm), m_bytes(bytes)
    {
    }
    ~FullDiskPrinter() override { m_full.reset(); }

protected:
    bool beginOutput() override
    {
        m_full.emplace(m_bytes);
        return PrinterSurface::beginOutput();
    }
    bool endOutput() override
    {
        const bool ok = PrinterSurface::endOutput();
        m_full.reset();
        return ok;
    }

private:
    rlim_t m_bytes;
    std::optional<FileSizeLimit> m_full;
};
