// Building the bill lines of one online order of 500 fee charges (five fee items, each charged at two amounts
// over 50 months), against a bare grouping written by hand (the ratio), beside the charge-by-charge procedure that
// rebuilds a line's month summary after every charge, and the e-invoice request of the same order.

#include "EInvoiceService.h"
#include "InvoiceLines.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

static constexpr int kCharges = 500;

static QList<InvoiceCharge> orderOf500()
{
    static const QStringList items{QStringLiteral("物业管理费"), QStringLiteral("公摊水费"), QStringLiteral("公摊电费"),
                                   QStringLiteral("垃圾清运费"), QStringLiteral("车位管理费")};
    QList<InvoiceCharge> charges;
    for (int i = 0; i < kCharges; ++i) {
        InvoiceCharge c;
        const int item = i % 5;
        const int month = i / 10; // 50 months, each item twice a month
        c.itemName = items[item];
        c.itemCode = QStringLiteral("F%1").arg(item);
        c.amountText = (i / 5) % 2 ? QStringLiteral("128.50") : QStringLiteral("96.00");
        c.month = QStringLiteral("%1%2").arg(2020 + month / 12).arg(month % 12 + 1, 2, 10, QLatin1Char('0'));
        c.subject = QStringLiteral("6001");
        c.chargeId = QString::number(i + 1);
        charges << c;
    }
    return charges;
}

static Money lookup(const QString &code, TaxCodes &remembered)
{
    if (code == QLatin1String("F3"))
        return Money(); // no setting: the remembered codes stay
    remembered = {QStringLiteral("YS") + code, QStringLiteral("30408") + code, QStringLiteral("服务") + code};
    return *Money::parse(code == QLatin1String("F1") ? QStringLiteral("0.09") : QStringLiteral("0.06"));
}

// The procedure as the window runs it charge by charge: each added charge rebuilds its line's summary.
static BillItemLines chargeByCharge(const QList<InvoiceCharge> &charges)
{
    BillItemLines lines;
    TaxCodes remembered;
    for (const InvoiceCharge &c : charges) {
        int row = 0;
        lines.AddFeeChargeToBillItems(c, lookup(c.itemCode, remembered), remembered, true, row);
        lines.BuildBillItemMonthSummary(charges, c.itemName, c.amountText, row);
    }
    return lines;
}

// The bare equivalent written by hand: one pass groups the charges by item and amount in a hash, the tax rate looked
// up once per item; then each line's months are summarised once and its amount and tax computed.
static int bareLines(const QList<InvoiceCharge> &charges)
{
    struct Group {
        QString item, amount;
        Money rate;
        QStringList months;
    };
    QHash<QString, int> index;
    QHash<QString, Money> rates;
    std::vector<Group> groups;
    TaxCodes remembered;
    for (const InvoiceCharge &c : charges) {
        const QString key = c.itemName + QChar(0x1f) + c.amountText;
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            auto rate = rates.constFind(c.itemCode);
            if (rate == rates.constEnd())
                rate = rates.insert(c.itemCode, lookup(c.itemCode, remembered));
            it = index.insert(key, int(groups.size()));
            groups.push_back({c.itemName, c.amountText, *rate, {}});
        }
        groups[size_t(*it)].months << c.month;
    }
    int chars = 0;
    for (Group &g : groups) {
        const QString summary = MonthSummary(g.months);
        const Money amount = *Money::parse(g.amount) * std::int64_t(g.months.size());
        const Money tax = amount.times(g.rate).rounded(2);
        chars += int(summary.size() + amount.format(2).size() + tax.format(2).size());
    }
    return chars;
}

static void BM_BuildOrderBillItems(benchmark::State &state)
{
    const QList<InvoiceCharge> charges = orderOf500();
    for (auto _ : state) {
        TaxCodes remembered;
        BillItemLines lines = BuildOrderBillItems(charges, lookup, remembered);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * kCharges);
}
BENCHMARK(BM_BuildOrderBillItems)->Unit(benchmark::kMicrosecond);

static void BM_ChargeByChargeSummaries(benchmark::State &state)
{
    const QList<InvoiceCharge> charges = orderOf500();
    for (auto _ : state) {
        BillItemLines lines = chargeByCharge(charges);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * kCharges);
}
BENCHMARK(BM_ChargeByChargeSummaries)->Unit(benchmark::kMicrosecond);

static void BM_EInvoiceRequestBody(benchmark::State &state)
{
    InvoicePanel panel;
    TaxCodes remembered;
    panel.items = BuildOrderBillItems(orderOf500(), lookup, remembered);
    panel.buyerName = QStringLiteral("阳光花园1栋101室 张三");
    for (auto _ : state) {
        QString body = BuildEInvoiceRequestBody(panel);
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_EInvoiceRequestBody)->Unit(benchmark::kMicrosecond);

// Both ways timed in the same run, with their results compared.
static double secondsOf(const std::function<void()> &work, int rounds)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const QList<InvoiceCharge> charges = orderOf500();
    TaxCodes remembered;
    const BillItemLines fast = BuildOrderBillItems(charges, lookup, remembered);
    const BillItemLines literal = chargeByCharge(charges);
    bool same = fast.lines().size() == literal.lines().size() && fast.totals().withTax == literal.totals().withTax
                && fast.totals().tax == literal.totals().tax;
    for (int i = 0; same && i < fast.lines().size(); ++i) {
        for (int c = 0; c < BillItemLine::ColumnCount; ++c)
            same = same && fast.lines()[i].cell(c) == literal.lines()[i].cell(c);
    }
    const double tFast = secondsOf(
        [&] {
            TaxCodes r;
            benchmark::DoNotOptimize(BuildOrderBillItems(charges, lookup, r));
        },
        50);
    const double tLiteral = secondsOf([&] { benchmark::DoNotOptimize(chargeByCharge(charges)); }, 50);
    const double tBare = secondsOf([&] { benchmark::DoNotOptimize(bareLines(charges)); }, 50);
    std::printf("\nBill lines of an order of %d charges: %lld lines, totals %s with tax, %s tax, %s without tax\n",
                kCharges, static_cast<long long>(fast.lines().size()), qPrintable(fast.totals().withTax),
                qPrintable(fast.totals().tax), qPrintable(fast.totals().withoutTax));
    std::printf("  built once per line:        %8.3f ms\n", tFast * 1000);
    std::printf("  bare grouping by hand:      %8.3f ms  ratio %.2f (built once per line against it)\n", tBare * 1000,
                tFast / tBare);
    std::printf("  summary after every charge: %8.3f ms  (the window's old way, for comparison)\n", tLiteral * 1000);
    std::printf("  same lines both ways: %s\n", same ? "yes" : "NO");
    benchmark::Shutdown();
    return same ? 0 : 1;
}
