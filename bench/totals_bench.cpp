// CalcTotal on orders of 1, 20 and 200 lines with four taxes, a discount and tips; prints calls
// per second.
#include <chrono>
#include <cstdio>

#include "orders/order_totals.h"

namespace {

TTotalsInput Order(int lines) {
    TTotalsInput in;
    in.Order.DiscTypeId = 0;
    in.Order.DiscRate = 0.1;
    for (int i = 0; i < lines; ++i) {
        TTotalsLine l;
        l.Price = 1.25 + (i % 17) * 0.35;
        l.Qty = 1 + i % 3;
        l.ModTotal = i % 4 == 0 ? 0.5 : 0;
        l.NonDisc = i % 5 == 0;
        l.ApplyTax = {true, i % 2 == 0, i % 3 == 0, true};
        in.Lines.append(l);
    }
    return in;
}

TTotalsSettings Settings() {
    TTotalsSettings s;
    TTaxSettings& t = s.Taxes;
    t.CalcTax = t.CalcTax2 = t.CalcTax3 = t.CalcTax4 = true;
    t.TaxRate = 6.5;
    t.TaxRate2 = 5;
    t.TaxFormula2 = 1;
    t.TaxRate3 = 8;
    t.ExemLimit3 = 10;
    t.TaxRate4 = 2;
    t.CalcTips = true;
    t.TipsRate = 15;
    t.TipsAreTaxable = true;
    s.TotalRoundAmount = 0.05;
    s.UseLoyaltyPointsProgram = true;
    return s;
}

}  // namespace

int main() {
    const TTotalsSettings settings = Settings();
    for (int lines : {1, 20, 200}) {
        const TTotalsInput in = Order(lines);
        // 200-line orders run a tenth as many calls, keeping their run time close to the others.
        const int iterations = lines == 200 ? 20000 : 200000;
        double sink = 0;
        const auto start = std::chrono::steady_clock::now();
        // Summing each Total into sink uses every result. The printed sink / iterations is the one
        // order's total, since the input never changes.
        for (int i = 0; i < iterations; ++i) sink += CalcTotal(in, settings).Total;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("CalcTotal, %3d lines  %10.0f calls per second  (%d in %.3f s; total %.2f)\n",
                    lines, iterations / took.count(), iterations, took.count(),
                    sink / iterations);
    }
    return 0;
}
