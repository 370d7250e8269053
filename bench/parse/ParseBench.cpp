// Lexing and parsing grow linearly with the length of the statement: the
// same shapes at 1 KB, 100 KB and 10 MB, with the fitted complexity reported.
#include "query/SqlParser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::u16string Number(size_t n) {
    std::u16string s;
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n);
    return s;
}

// SELECT c0, t.c1 AS x1, c2, ... FROM t: a long select list of about cb bytes.
std::u16string SelectList(size_t cb) {
    std::u16string text = u"SELECT c0";
    for (size_t i = 1; text.size() * sizeof(char16_t) < cb; ++i)
        text += i % 2 ? u", t.c" + Number(i) + u" AS x" + Number(i) : u", c" + Number(i);
    return text + u" FROM t";
}

// SELECT * FROM t, u WHERE t.a = u.b AND (c < 'x' OR d >= -5) AND ...: a long condition.
std::u16string Condition(size_t cb) {
    std::u16string text = u"SELECT * FROM t, u WHERE t.a = u.b";
    for (size_t i = 0; text.size() * sizeof(char16_t) < cb; ++i)
        text += u" AND (c" + Number(i) + u" < 'x' OR d >= -5 * e)";
    return text;
}

void Lex(benchmark::State& state, std::u16string (*pfnMake)(size_t)) {
    std::u16string text = pfnMake(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CSqlParser parser(text.c_str());
        CSqlToken token;
        size_t nTokens = 0;
        do {
            parser.NextToken(token);
            ++nTokens;
        } while (token.m_nType != TOKEN_END);
        benchmark::DoNotOptimize(nTokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}

void Parse(benchmark::State& state, std::u16string (*pfnMake)(size_t)) {
    std::u16string text = pfnMake(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CSqlParser parser(text.c_str());
        CSqlNodePtr pRoot = parser.ParseStatement();
        benchmark::DoNotOptimize(pRoot.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}

void Sizes(benchmark::internal::Benchmark* pBench) {
    pBench->Arg(1 << 10)->Arg(100 << 10)->Arg(10 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(Lex, select_list, SelectList)->Apply(Sizes);
BENCHMARK_CAPTURE(Lex, condition, Condition)->Apply(Sizes);
BENCHMARK_CAPTURE(Parse, select_list, SelectList)->Apply(Sizes);
BENCHMARK_CAPTURE(Parse, condition, Condition)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
