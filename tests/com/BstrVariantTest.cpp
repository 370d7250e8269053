// BSTR layout and ownership, and what VARIANT copies and clears own. The
// sanitizer build turns every missed free into a failure here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comrt.h"

namespace {

TEST(BstrTest, LengthPrefixedAndTerminated) {
    BSTR b = SysAllocString(u"h\u00e9llo");
    ASSERT_NE(b, nullptr);
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 10u);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(SysStringByteLen(b), 10u);
    EXPECT_EQ(b[5], 0);
    SysFreeString(b);

    // Embedded NULs count; the text need not end at the first one.
    b = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[2], u'b');
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);

    // Room for n characters, filled in later, and a terminator already there.
    b = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 4u);
    EXPECT_EQ(b[4], 0);
    for (int i = 0; i < 4; ++i) b[i] = u'x';
    EXPECT_EQ(std::u16string(b), u"xxxx");
    SysFreeString(b);

    // An odd byte length keeps its bytes and still ends in a whole NUL character.
    b = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0);
    SysFreeString(b);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(BstrTest, ReallocateFromItsOwnText) {
    BSTR b = SysAllocString(u"prefix-tail");
    ASSERT_TRUE(SysReAllocString(&b, b + 7));  // the source is freed only after the copy
    EXPECT_EQ(std::u16string(b), u"tail");
    ASSERT_TRUE(SysReAllocStringLen(&b, b, 2));
    EXPECT_EQ(std::u16string(b), u"ta");
    SysFreeString(b);
}

// Counts references so a test sees what a VARIANT copy or clear did.
struct CCounted : IDispatch {
    ULONG m_cRef = 1;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // The value property (DISPID 0) reads "42".
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS*, VARIANT* pResult, EXCEPINFO*,
                        UINT*) override {
        if (id != 0 || !(wFlags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        pResult->vt = VT_BSTR;
        pResult->bstrVal = SysAllocString(u"42");
        return S_OK;
    }
};

TEST(VariantTest, CopyDuplicatesStringsAndCountsReferences) {
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocStringLen(u"x\0y", 3);
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_NE(dst.bstrVal, src.bstrVal);
    EXPECT_EQ(SysStringLen(dst.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(dst.bstrVal, u"x\0y", 6), 0);

    // Copying over a destination releases what it held.
    CCounted obj;
    VARIANT unk;
    unk.vt = VT_UNKNOWN;
    unk.punkVal = &obj;
    ASSERT_EQ(VariantCopy(&dst, &unk), S_OK);
    EXPECT_EQ(obj.m_cRef, 2u);
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(obj.m_cRef, 1u);
    EXPECT_EQ(VariantClear(&dst), S_OK);
    EXPECT_EQ(dst.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&src), S_OK);

    // A null string stays null.
    src.vt = VT_BSTR;
    src.bstrVal = nullptr;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.bstrVal, nullptr);
    VariantClear(&dst);

    VARIANT bad;
    bad.vt = 0x7F;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&dst, &bad), DISP_E_BADVARTYPE);
}

TEST(VariantTest, CopyIndFollowsReferences) {
    BSTR text = SysAllocString(u"shared");
    VARIANT ref, dst;
    VariantInit(&dst);
    ref.vt = VT_BSTR | VT_BYREF;
    ref.pbstrVal = &text;
    ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
    EXPECT_EQ(dst.vt, VT_BSTR);
    EXPECT_NE(dst.bstrVal, text);
    EXPECT_EQ(std::u16string(dst.bstrVal), u"shared");
    VariantClear(&dst);

    // A reference to a VARIANT, and a copy made in place.
    VARIANT inner;
    inner.vt = VT_I4;
    inner.lVal = 7;
    ref.vt = VT_VARIANT | VT_BYREF;
    ref.pvarVal = &inner;
    ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
    EXPECT_EQ(ref.vt, VT_I4);
    EXPECT_EQ(ref.lVal, 7);

    DECIMAL dec = {};
    dec.scale = 2;
    dec.Lo64 = 12345;
    ref.vt = VT_DECIMAL | VT_BYREF;
    ref.pdecVal = &dec;
    ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
    EXPECT_EQ(dst.vt, VT_DECIMAL);
    EXPECT_EQ(dst.decVal.scale, 2);
    EXPECT_EQ(dst.decVal.Lo64, 12345u);

    // A reference to a reference to a VARIANT is not a value.
    VARIANT chain;
    chain.vt = VT_VARIANT | VT_BYREF;
    chain.pvarVal = &inner;
    ref.vt = VT_VARIANT | VT_BYREF;
    ref.pvarVal = &chain;
    EXPECT_EQ(VariantCopyInd(&dst, &ref), E_INVALIDARG);
    SysFreeString(text);
}

TEST(VariantTest, ChangeTypeOwnsItsResult) {
    // In place: the old string goes, the new value stays.
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"12");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 12);

    // A failed change leaves the destination as it was.
    VARIANT src, dst;
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(u"not a number");
    dst.vt = VT_BSTR;
    dst.bstrVal = SysAllocString(u"kept");
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(std::u16string(dst.bstrVal), u"kept");
    VariantClear(&src);
    VariantClear(&dst);

    // Objects: between the object types by QueryInterface, to a value
    // through the value property unless that is refused.
    CCounted obj;
    src.vt = VT_UNKNOWN;
    src.punkVal = &obj;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(dst.vt, VT_DISPATCH);
    EXPECT_EQ(obj.m_cRef, 2u);
    VARIANT num;
    VariantInit(&num);
    ASSERT_EQ(VariantChangeType(&num, &dst, 0, VT_I4), S_OK);
    EXPECT_EQ(num.lVal, 42);
    EXPECT_EQ(VariantChangeType(&num, &dst, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&num, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    VariantClear(&dst);
    EXPECT_EQ(obj.m_cRef, 1u);
}

}  // namespace
