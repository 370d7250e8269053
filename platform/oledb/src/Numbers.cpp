// Numbers.cpp - number text and exact decimal arithmetic.
//
// Exact numbers (integers, CY, DECIMAL, NUMERIC, number text) meet in one
// form, a 128-bit magnitude with a decimal scale, so that a conversion
// between two of them never passes through a double. Rounding is half to
// even throughout, as OLE Automation rounds. Text is read and written by
// hand, never through the C locale, so a decimal comma setting of the
// process cannot change a result.
#include "Convert.h"

#include <charconv>
#include <cmath>

namespace dataconv {
namespace {

constexpr int kMaxDigits = 38;

u128 Pow10(int n) {
    u128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The pieces of a number text: value = digits * 10^exponent.
struct NumberText {
    bool neg = false;
    std::string digits;  // significant digits, no leading zeros
    long exponent = 0;
};

bool SplitNumberText(std::u16string_view text, NumberText& out) {
    std::u16string_view s = Trim(text);
    size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        out.neg = s[i] == u'-';
        ++i;
    }
    bool anyDigit = false;
    long fractionDigits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            if (point)
                ++fractionDigits;
            // Leading zeros are not significant; after the point they still
            // count towards the scale.
            if (!out.digits.empty() || c != u'0')
                out.digits.push_back(static_cast<char>(c));
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return false;
    long exponent = 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool expNeg = false;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
            expNeg = s[i] == u'-';
            ++i;
        }
        bool expDigit = false;
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            expDigit = true;
            if (exponent < 100000)
                exponent = exponent * 10 + (s[i] - u'0');
        }
        if (!expDigit)
            return false;
        if (expNeg)
            exponent = -exponent;
    }
    if (i != s.size())
        return false;
    out.exponent = exponent - fractionDigits;
    return true;
}

// The first `keep` digits as a magnitude, rounded half to even by the
// digits after them (the result may reach 10^keep).
u128 RoundDigits(const std::string& digits, size_t keep) {
    u128 mag = 0;
    for (size_t i = 0; i < keep && i < digits.size(); ++i)
        mag = mag * 10 + static_cast<unsigned>(digits[i] - '0');
    if (keep >= digits.size())
        return mag;
    int first = digits[keep] - '0';
    bool rest = digits.find_first_not_of('0', keep + 1) != std::string::npos;
    if (first > 5 || (first == 5 && (rest || (mag & 1))))
        ++mag;
    return mag;
}

}  // namespace

NumResult ParseExact(std::u16string_view text, Exact& out) {
    NumberText n;
    if (!SplitNumberText(text, n))
        return NumResult::Invalid;
    out = Exact{};
    if (n.digits.empty())
        return NumResult::Ok;  // zero, whatever its sign or exponent
    long count = static_cast<long>(n.digits.size());
    long integerDigits = count + n.exponent;  // digits before the point
    out.neg = n.neg;  // kept on overflow too: a negative overflow may be a sign mismatch
    if (integerDigits > kMaxDigits)
        return NumResult::Overflow;
    if (n.exponent >= 0) {
        out.mag = RoundDigits(n.digits, n.digits.size()) * Pow10(static_cast<int>(n.exponent));
        return NumResult::Ok;
    }
    // Keep at most 38 significant digits and a scale of at most 38.
    long scale = -n.exponent;
    long keep = count;
    if (keep > kMaxDigits) {
        scale -= keep - kMaxDigits;
        keep = kMaxDigits;
    }
    if (scale > kMaxDigits) {
        keep -= scale - kMaxDigits;
        scale = kMaxDigits;
    }
    if (keep < 0) {
        out = Exact{};
        return NumResult::Ok;  // far below the smallest kept digit
    }
    out.mag = RoundDigits(n.digits, static_cast<size_t>(keep));
    out.scale = static_cast<int>(scale);
    if (out.mag == 0)
        out.neg = false;
    return NumResult::Ok;
}

NumResult ParseDouble(std::u16string_view text, double& out) {
    NumberText n;
    if (!SplitNumberText(text, n))
        return NumResult::Invalid;
    if (n.digits.empty()) {
        out = n.neg ? -0.0 : 0.0;
        return NumResult::Ok;
    }
    std::string s = n.digits + "e" + std::to_string(n.exponent);
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large overflows; too small is zero.
        if (n.exponent + static_cast<long>(n.digits.size()) > 0)
            return NumResult::Overflow;
        d = 0;
    } else if (r.ec != std::errc()) {
        return NumResult::Invalid;
    }
    out = n.neg ? -d : d;
    return NumResult::Ok;
}

NumResult Rescale(Exact& x, int newScale) {
    if (newScale >= x.scale) {
        for (int i = x.scale; i < newScale; ++i) {
            if (x.mag > (~u128{0}) / 10)
                return NumResult::Overflow;
            x.mag *= 10;
        }
        x.scale = newScale;
        return NumResult::Ok;
    }
    int drop = x.scale - newScale;
    if (drop > kMaxDigits + 1) {
        x.mag = 0;
    } else {
        u128 div = Pow10(drop);
        u128 q = x.mag / div;
        u128 r = x.mag % div;
        u128 half = div / 2;
        if (r > half || (r == half && (q & 1)))
            ++q;
        x.mag = q;
    }
    x.scale = newScale;
    if (x.mag == 0)
        x.neg = false;
    return NumResult::Ok;
}

NumResult ExactFromDouble(double d, int significantDigits, Exact& out) {
    if (std::isnan(d))
        return NumResult::Invalid;
    if (std::isinf(d))
        return NumResult::Overflow;
    std::string s = FormatDouble(d, significantDigits);
    return ParseExact(WideFromAscii(s), out);
}

double DoubleFromExact(const Exact& x) {
    std::string digits;
    u128 m = x.mag;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    std::string s = digits + "e-" + std::to_string(x.scale);
    double d = 0;
    std::from_chars(s.data(), s.data() + s.size(), d);
    return x.neg ? -d : d;
}

NumResult IntegerFromExact(Exact x, bool& neg, u128& mag) {
    Rescale(x, 0);
    neg = x.neg && x.mag != 0;
    mag = x.mag;
    return NumResult::Ok;
}

std::string FormatExact(const Exact& x, bool trimTrailingZeros) {
    std::string digits;
    u128 m = x.mag;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    std::string out;
    if (x.neg && x.mag != 0)
        out.push_back('-');
    if (x.scale <= 0) {
        out += digits;
        return out;
    }
    size_t scale = static_cast<size_t>(x.scale);
    if (digits.size() <= scale)
        digits.insert(0, scale - digits.size() + 1, '0');
    std::string integer = digits.substr(0, digits.size() - scale);
    std::string fraction = digits.substr(digits.size() - scale);
    if (trimTrailingZeros) {
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
    }
    out += integer;
    if (!fraction.empty()) {
        out.push_back('.');
        out += fraction;
    }
    return out;
}

std::string FormatDouble(double d, int significantDigits) {
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d < 0 ? "-Inf" : "Inf";
    if (d == 0)
        return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, significantDigits);
    std::string s(buf, r.ptr);
    // The general form trims trailing zeros already; the exponent letter is
    // upper case and carries its sign and at least two digits.
    size_t e = s.find('e');
    if (e != std::string::npos)
        s[e] = 'E';
    return s;
}

double RoundHalfEven(double d) {
    double fl = std::floor(d);
    double diff = d - fl;
    if (diff > 0.5)
        return fl + 1;
    if (diff < 0.5)
        return fl;
    return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
}

}  // namespace dataconv
