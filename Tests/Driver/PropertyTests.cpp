// The plug-in's objects and properties as a host walks them: membership,
// sizes, values and status codes, over every object, selector, scope and
// buffer size.
#include "PlugInHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace drivertest {
namespace {

using Bytes = std::vector<unsigned char>;

// An object ID that does not exist is answered with kWho, just like an unknown selector. kObj is
// expected for null pointers and for a driver reference that is not the plug-in's own.
constexpr OSStatus kWho = kAudioHardwareUnknownPropertyError;
constexpr OSStatus kSize = kAudioHardwareBadPropertySizeError;
constexpr OSStatus kObj = kAudioHardwareBadObjectError;
constexpr OSStatus kDat = kAudioDeviceUnsupportedFormatError;
constexpr OSStatus kUnop = kAudioHardwareUnsupportedOperationError;

// Copies the raw memory of v, so T must be trivially copyable. Comparing the results compares
// every byte of a struct, including reserved fields, not just the ones a test names.
template <typename T> Bytes bytesOf(const T& v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Lays the values end to end in native byte order, the way an array of object IDs or channel
// numbers is returned: u32s({3, 4}) is 8 bytes.
Bytes u32s(std::initializer_list<UInt32> values) {
    Bytes b;
    for (UInt32 v : values) {
        const Bytes one = bytesOf(v);
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

// Two interleaved channels of 32 bits make 2 * 4 = 8 bytes per frame, and with one frame per
// packet also 8 per packet. The value initialization matters: fields not set here stay zero, and
// the tests compare the whole struct byte by byte.
AudioStreamBasicDescription expectedFormat(Float64 rate) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = 0x6C70636D;
    f.mFormatFlags = 9;
    f.mBytesPerPacket = 8;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 8;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 32;
    return f;
}

const Float64 kRates[] = {44100, 48000, 88200, 96000};

// Each rate becomes a range whose minimum and maximum are equal, so the four discrete rates take 4
// * 16 = 64 bytes.
Bytes rateRanges() {
    Bytes b;
    for (Float64 r : kRates) {
        const Bytes one = bytesOf(AudioValueRange{r, r});
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

// An element is the 40-byte format followed by a 16-byte rate range, 56 bytes in all, so the four
// rates give 224 bytes. The order follows kRates, and the comparison depends on it.
Bytes rangedFormats() {
    Bytes b;
    for (Float64 r : kRates) {
        const Bytes one = bytesOf(AudioStreamRangedDescription{expectedFormat(r), {r, r}});
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

// What one property must answer.
struct Expected {
    // The full size, as GetPropertyDataSize must report it whatever buffer the caller has.
    UInt32 size;
    UInt32 elementSize; // 0: a scalar, written whole or refused with '!siz'
    Bytes value;        // for everything but strings
    // Set for string properties, which return a pointer. The pointer's value cannot be predicted,
    // so the sweep follows it and compares the characters instead of using value.
    std::optional<std::string> text;
    bool settable = false;
};

// The braces evaluate their elements from left to right, so the size is read before value is moved
// from.
Expected scalar(Bytes value) { return {static_cast<UInt32>(value.size()), 0, std::move(value), std::nullopt}; }
Expected u32(UInt32 v) { return scalar(bytesOf(v)); }
// The 8 bytes are the string reference the property hands out, not the characters, so the size
// does not depend on the text.
Expected text(std::string s) { return {8, 0, {}, std::move(s)}; }
// A non-zero elementSize tells the sweep that a short buffer gets as many whole elements as fit
// instead of an error. An empty value describes a list that exists but has no members, with size
// 0.
Expected list(UInt32 elementSize, Bytes value) {
    return {static_cast<UInt32>(value.size()), elementSize, std::move(value), std::nullopt};
}
Expected settableScalar(Bytes value) {
    Expected e = scalar(std::move(value));
    e.settable = true;
    return e;
}

// Packs four characters with the first in the top byte, so "bcls" becomes 0x62636C73. The array
// reference of length 5 counts the terminating zero and rejects any other length at compile time,
// which is why short codes such as "uid " carry a space. Going through UInt8 keeps a negative char
// from spreading its sign bits.
constexpr UInt32 fourCC(const char (&s)[5]) {
    return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) | UInt32(UInt8(s[3]));
}

// The whole property table at load time, for one scope.
std::optional<Expected> expected(AudioObjectID object, AudioObjectPropertySelector selector,
                                 AudioObjectPropertyScope scope) {
    // The scope changes just two answers, 'dflt' and 'stm#' of the device. Everywhere else it is
    // ignored, so an odd scope such as '****' gets the global answer rather than an error.
    const bool input = scope == fourCC("inpt");
    const bool output = scope == fourCC("outp");
    std::map<UInt32, Expected> table;
    switch (object) {
    case 1:
        table = {
            {fourCC("bcls"), u32(fourCC("aobj"))},
            {fourCC("clas"), u32(fourCC("aplg"))},
            {fourCC("stdv"), u32(0)},
            {fourCC("lmak"), text("Norvane")},
            {fourCC("ownd"), list(4, u32s({2}))},
            {fourCC("dev#"), list(4, u32s({2}))},
            {fourCC("uidd"), u32(2)}, // swept with the device UID as qualifier
            {fourCC("rsrc"), text("")},
        };
        break;
    case 2:
        // The owner in 'stdv' and the lists in 'ownd' must agree across the three tables: the
        // plug-in 1 owns device 2, which owns streams 3 and 4, which own nothing. Adding an object
        // means changing both ends.
        table = {
            {fourCC("bcls"), u32(fourCC("aobj"))},
            {fourCC("clas"), u32(fourCC("adev"))},
            {fourCC("stdv"), u32(1)},
            {fourCC("lnam"), text("Norvane Mic")},
            {fourCC("lmak"), text("Norvane")},
            {fourCC("ownd"), list(4, u32s({3, 4}))},
            {fourCC("ctrl"), list(4, {})},
            {fourCC("uid "), text("QuendalMicDevice_UID")},
            {fourCC("muid"), text("QuendalMicModel_UID")},
            {fourCC("tran"), u32(fourCC("virt"))},
            {fourCC("akin"), list(4, u32s({2}))},
            {fourCC("clkd"), u32(0)},
            {fourCC("livn"), u32(1)},
            {fourCC("goin"), u32(0)},
            {fourCC("dflt"), u32(input ? 1 : 0)},
            {fourCC("sflt"), u32(0)},
            {fourCC("ltnc"), u32(0)},
            {fourCC("stm#"), list(4, input    ? u32s({3})
                                     : output ? u32s({4})
                                              : u32s({3, 4}))},
            {fourCC("saft"), u32(0)},
            {fourCC("nsrt"), settableScalar(bytesOf(Float64{48000}))},
            {fourCC("nsr#"), list(16, rateRanges())},
            {fourCC("hidn"), u32(0)},
            {fourCC("dch2"), scalar(u32s({1, 2}))},
            {fourCC("ring"), u32(16384)},
        };
        break;
    case 3:
    case 4:
        // Both streams share one table and differ in name, direction and terminal type. Direction
        // 1 is the input stream 3, and 0 is the output stream 4.
        table = {
            {fourCC("bcls"), u32(fourCC("aobj"))},
            {fourCC("clas"), u32(fourCC("astr"))},
            {fourCC("stdv"), u32(2)},
            {fourCC("lnam"), text(object == 3 ? "Norvane Mic Input" : "Quendal Mic Output")},
            {fourCC("ownd"), list(4, {})},
            {fourCC("sact"), u32(1)},
            {fourCC("sdir"), u32(object == 3 ? 1 : 0)},
            {fourCC("term"), u32(object == 3 ? fourCC("micr") : fourCC("spkr"))},
            {fourCC("schn"), u32(1)},
            {fourCC("ltnc"), u32(0)},
            {fourCC("sfmt"), settableScalar(bytesOf(expectedFormat(48000)))},
            {fourCC("pft "), settableScalar(bytesOf(expectedFormat(48000)))},
            {fourCC("sfma"), list(56, rangedFormats())},
            {fourCC("pfta"), list(56, rangedFormats())},
        };
        break;
    default: break;
    }
    // The default case leaves the table empty, so an unknown object and an unknown selector both
    // end up as nullopt, which the sweep reads as "must be refused with kWho".
    auto it = table.find(selector);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Every selector any object answers, and some that none does.
const UInt32 kSelectors[] = {
    fourCC("bcls"),
    fourCC("clas"),
    fourCC("stdv"),
    fourCC("lnam"),
    fourCC("lmak"),
    fourCC("ownd"),
    fourCC("ctrl"),
    fourCC("dev#"),
    fourCC("uidd"),
    fourCC("rsrc"),
    fourCC("uid "),
    fourCC("muid"),
    fourCC("tran"),
    fourCC("akin"),
    fourCC("clkd"),
    fourCC("livn"),
    fourCC("goin"),
    fourCC("dflt"),
    fourCC("sflt"),
    fourCC("ltnc"),
    fourCC("stm#"),
    fourCC("saft"),
    fourCC("nsrt"),
    fourCC("nsr#"),
    fourCC("hidn"),
    fourCC("dch2"),
    fourCC("ring"),
    fourCC("sact"),
    fourCC("sdir"),
    fourCC("term"),
    fourCC("schn"),
    fourCC("sfmt"),
    fourCC("pft "),
    fourCC("sfma"),
    fourCC("pfta"),
    // absent everywhere
    fourCC("lmod"),
    fourCC("icon"),
    fourCC("box#"),
    fourCC("piid"),
    fourCC("slay"),
    fourCC("capp"),
    0u,
    0xFFFFFFFFu,
};
// The plug-in's objects are 1 to 4; 0, 5 and the largest ID probe just outside that range and at
// its far end.
const AudioObjectID kObjects[] = {0, 1, 2, 3, 4, 5, 0xFFFFFFFFu};
const UInt32 kScopes[] = {fourCC("glob"), fourCC("inpt"), fourCC("outp"), fourCC("ptru"), fourCC("****")};

// Marker values for memory the plug-in must leave alone: kFill for buffer bytes, kUntouched for a
// size that a failed call must not write.
constexpr unsigned char kFill = 0xA5;
constexpr UInt32 kUntouched = 0xDEADBEEF;

std::string where(AudioObjectID object, UInt32 selector, UInt32 scope, UInt32 bufferSize = 0) {
    auto cc = [](UInt32 v) {
        std::string s = "'";
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = static_cast<char>((v >> shift) & 0xFF);
            s += (c >= 32 && c < 127) ? c : '?';
        }
        return s + "'";
    };
    return "object " + std::to_string(object) + " " + cc(selector) + " scope " + cc(scope) + " buffer " +
           std::to_string(bufferSize);
}

TEST_F(PlugInTest, PropertySweepOverObjectsSelectorsScopesAndBufferSizes) {
    // The translation needs its qualifier; every other property ignores it.
    const CFStringObject uid = CFStringObjectConstantInitializer("QuendalMicDevice_UID");
    // The qualifier is the reference itself, so the calls pass the address of uidRef with a size
    // of 8, not the address of the string object.
    const CFStringRef uidRef = &uid;

    for (AudioObjectID object : kObjects) {
        for (UInt32 selector : kSelectors) {
            for (UInt32 scope : kScopes) {
                SCOPED_TRACE(where(object, selector, scope));
                const auto e = expected(object, selector, scope);
                EXPECT_EQ(mic().has(object, selector, scope), e.has_value());

                UInt32 size = kUntouched;
                const OSStatus sizeStatus = mic().size(object, selector, size, scope, 8, &uidRef);
                // 7 is neither true nor false as the plug-in would write it, so an untouched flag
                // can be told from an answer.
                Boolean settable = 7;
                const auto a = PlugIn::address(selector, scope);
                const OSStatus settableStatus = mic().fn().IsPropertySettable(mic().driver(), object, 0, &a, &settable);

                // For a property that does not exist, the three calls must agree on kWho and leave
                // their outputs as they were. There is no data to sweep, so the buffer loop is
                // skipped.
                if (!e) {
                    EXPECT_EQ(sizeStatus, kWho);
                    EXPECT_EQ(size, kUntouched);
                    EXPECT_EQ(settableStatus, kWho);
                    EXPECT_EQ(settable, 7);
                    Bytes buffer;
                    UInt32 outSize = kUntouched;
                    EXPECT_EQ(mic().get(object, selector, 64, buffer, outSize, scope, 8, &uidRef), kWho);
                    EXPECT_EQ(outSize, kUntouched);
                    continue;
                }

                EXPECT_EQ(sizeStatus, 0);
                EXPECT_EQ(size, e->size);
                EXPECT_EQ(settableStatus, 0);
                EXPECT_EQ(settable, e->settable ? 1 : 0);

                // Runs from an empty buffer to 9 bytes beyond the full size. A 4-byte value is
                // thus tried with 0 to 13 bytes, covering too short, exact and too long.
                for (UInt32 bufferSize = 0; bufferSize <= e->size + 9; ++bufferSize) {
                    SCOPED_TRACE(where(object, selector, scope, bufferSize));
                    Bytes buffer(bufferSize, kFill);
                    UInt32 outSize = kUntouched;
                    const auto addr = PlugIn::address(selector, scope);
                    // An empty vector may return a null data pointer, and a null pointer is
                    // refused with kObj, which would hide the answer for size 0. The dummy
                    // supplies a valid address and also shows whether a zero-size call writes
                    // anything.
                    unsigned char dummy = kFill;
                    void* data = bufferSize ? static_cast<void*>(buffer.data()) : static_cast<void*>(&dummy);
                    const OSStatus status = mic().fn().GetPropertyData(mic().driver(), object, 0, &addr, 8, &uidRef,
                                                                       bufferSize, &outSize, data);

                    // Number of leading bytes the plug-in is allowed to have changed; it stays 0
                    // when the call is refused.
                    UInt32 written = 0;
                    if (e->elementSize == 0) {
                        // A scalar is not truncated: a buffer one byte short gets kSize and no
                        // reported size, while a longer one reports the real size, not the
                        // buffer's.
                        if (bufferSize < e->size) {
                            EXPECT_EQ(status, kSize);
                            EXPECT_EQ(outSize, kUntouched);
                        } else {
                            EXPECT_EQ(status, 0);
                            EXPECT_EQ(outSize, e->size);
                            written = e->size;
                        }
                    } else {
                        // A partial element is not written. With the 64-byte rate list and a
                        // 40-byte buffer, min(40 / 16, 64 / 16) is 2, so 32 bytes are reported and
                        // the last 8 keep their fill. An empty list, or a buffer smaller than one
                        // element, succeeds with size 0.
                        const UInt32 whole = std::min(bufferSize / e->elementSize, e->size / e->elementSize);
                        EXPECT_EQ(status, 0);
                        EXPECT_EQ(outSize, whole * e->elementSize);
                        written = whole * e->elementSize;
                    }
                    // Nothing is written past what the call reports.
                    for (UInt32 i = written; i < bufferSize; ++i)
                        ASSERT_EQ(buffer[i], kFill) << "byte " << i << " written beyond the reported size";
                    EXPECT_EQ(dummy, kFill);
                    // With nothing written there is nothing to compare, and for a string the
                    // buffer would be too short to hold the pointer read below.
                    if (written == 0) continue;
                    if (e->text) {
                        // The reference is copied out because a byte buffer makes no promise about
                        // its type. The string must be flagged as constant, and the sweep releases
                        // none of the references it receives.
                        CFStringRef s = nullptr;
                        std::memcpy(&s, buffer.data(), sizeof s);
                        ASSERT_NE(s, nullptr);
                        EXPECT_EQ(s->mSignature, kCFStringObjectSignature);
                        EXPECT_EQ(s->mFlags & kCFStringObjectConstant, kCFStringObjectConstant);
                        EXPECT_EQ(std::string(s->mUTF8, s->mLength), *e->text);
                    } else {
                        // Only the written prefix is compared, so a truncated list must hold the
                        // first elements in their usual order.
                        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + written),
                                  Bytes(e->value.begin(), e->value.begin() + written));
                    }
                }
            }
        }
    }
}

TEST_F(PlugInTest, TranslateUIDToDeviceNeedsOneStringAsQualifier) {
    const CFStringObject deviceUID = CFStringObjectConstantInitializer("QuendalMicDevice_UID");
    const CFStringObject modelUID = CFStringObjectConstantInitializer("QuendalMicModel_UID");
    const CFStringObject prefix = CFStringObjectConstantInitializer("QuendalMicDevice");
    const CFStringObject longer = CFStringObjectConstantInitializer("QuendalMicDevice_UID2");
    const CFStringObject empty = CFStringObjectConstantInitializer("");
    // Has the characters and length of the real device UID but a different signature, so a match
    // on text alone would wrongly find the device.
    const CFStringObject notAString = {0x12345678, 0, "QuendalMicDevice_UID", 20};
    const CFStringRef refs[] = {&deviceUID, &modelUID, &prefix, &longer, &empty, &notAString, nullptr};

    // The device field is compared only when status is 0.
    struct Case {
        const char* name;
        UInt32 qualifierSize;
        const void* qualifier;
        OSStatus status;
        UInt32 device;
    };
    // A well-formed qualifier that names no device is not an error: it succeeds with device 0.
    // kSize is kept for a qualifier that is not exactly one non-null reference. Note that &refs[6]
    // is a valid address holding a null string, unlike the null qualifier in the last case.
    const Case cases[] = {
        {"the device UID", 8, &refs[0], 0, 2},         {"the model UID", 8, &refs[1], 0, 0},
        {"a prefix of the UID", 8, &refs[2], 0, 0},    {"the UID and more", 8, &refs[3], 0, 0},
        {"the empty string", 8, &refs[4], 0, 0},       {"an object that is not a string", 8, &refs[5], 0, 0},
        {"a null string", 8, &refs[6], kSize, 0},      {"a 4-byte qualifier", 4, &refs[0], kSize, 0},
        {"two strings", 16, &refs[0], kSize, 0},       {"no qualifier", 0, nullptr, kSize, 0},
        {"a size without data", 8, nullptr, kSize, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UInt32 size = kUntouched;
        // The size query checks the qualifier too, although the answer is 4 bytes for any valid
        // one. It must give the same status as the read below.
        EXPECT_EQ(mic().size(1, kAudioPlugInPropertyTranslateUIDToDevice, size, kAudioObjectPropertyScopeGlobal,
                             c.qualifierSize, c.qualifier),
                  c.status);
        EXPECT_EQ(size, c.status == 0 ? 4u : kUntouched);
        Bytes buffer;
        UInt32 outSize = kUntouched;
        EXPECT_EQ(mic().get(1, kAudioPlugInPropertyTranslateUIDToDevice, 4, buffer, outSize,
                            kAudioObjectPropertyScopeGlobal, c.qualifierSize, c.qualifier),
                  c.status);
        if (c.status == 0) {
            EXPECT_EQ(outSize, 4u);
            EXPECT_EQ(buffer, u32s({c.device}));
        } else {
            EXPECT_EQ(outSize, kUntouched);
        }
    }
}

TEST_F(PlugInTest, NullPointersAndAForeignDriverAreBadObjects) {
    const auto& f = mic().fn();
    const auto d = mic().driver();
    AudioServerPlugInDriverInterface* otherTable = nullptr;
    // The reference is a valid address, but the table pointer behind it is null. The plug-in
    // therefore has to recognize its own reference by address; following this one to a function
    // would crash.
    const AudioServerPlugInDriverRef foreign = &otherTable;
    const auto a = PlugIn::address(kAudioObjectPropertyClass);
    UInt32 size = 0, value = 0;
    Boolean flag = 0;
    Float64 rate = 48000;

    // HasProperty has no status to return, so bad pointers show up as false. The third call proves
    // that the same address is otherwise accepted.
    EXPECT_FALSE(f.HasProperty(foreign, 2, 0, &a));
    EXPECT_FALSE(f.HasProperty(d, 2, 0, nullptr));
    EXPECT_TRUE(f.HasProperty(d, 2, 0, &a));

    EXPECT_EQ(f.IsPropertySettable(foreign, 2, 0, &a, &flag), kObj);
    EXPECT_EQ(f.IsPropertySettable(d, 2, 0, nullptr, &flag), kObj);
    EXPECT_EQ(f.IsPropertySettable(d, 2, 0, &a, nullptr), kObj);

    EXPECT_EQ(f.GetPropertyDataSize(foreign, 2, 0, &a, 0, nullptr, &size), kObj);
    EXPECT_EQ(f.GetPropertyDataSize(d, 2, 0, nullptr, 0, nullptr, &size), kObj);
    EXPECT_EQ(f.GetPropertyDataSize(d, 2, 0, &a, 0, nullptr, nullptr), kObj);

    EXPECT_EQ(f.GetPropertyData(foreign, 2, 0, &a, 0, nullptr, 4, &size, &value), kObj);
    EXPECT_EQ(f.GetPropertyData(d, 2, 0, nullptr, 0, nullptr, 4, &size, &value), kObj);
    EXPECT_EQ(f.GetPropertyData(d, 2, 0, &a, 0, nullptr, 4, nullptr, &value), kObj);
    EXPECT_EQ(f.GetPropertyData(d, 2, 0, &a, 0, nullptr, 4, &size, nullptr), kObj);

    // The selector is settable and 48000 is a supported rate, so the bad pointer is the only
    // reason left to refuse each call. None of them may reach the host as a request.
    const auto nsrt = PlugIn::address(kAudioDevicePropertyNominalSampleRate);
    EXPECT_EQ(f.SetPropertyData(foreign, 2, 0, &nsrt, 0, nullptr, 8, &rate), kObj);
    EXPECT_EQ(f.SetPropertyData(d, 2, 0, nullptr, 0, nullptr, 8, &rate), kObj);
    EXPECT_EQ(f.SetPropertyData(d, 2, 0, &nsrt, 0, nullptr, 8, nullptr), kObj);
    EXPECT_TRUE(host.requests().empty());

    EXPECT_EQ(f.Initialize(foreign, host.ref()), kObj);
}

TEST_F(PlugInTest, FactoryAndReferenceCounting) {
    PlugInLibrary again(libraryPath()); // the same loaded library
    const CFUUIDBytes type = kAudioServerPlugInTypeUUID_Initializer;
    const CFUUIDBytes driverInterface = kAudioServerPlugInDriverInterfaceUUID_Initializer;
    // The library has a single driver object: a second factory call for the plug-in type returns
    // the one the fixture already uses. A different type, or none, gives null.
    void* made = again.factory()(nullptr, &type);
    EXPECT_EQ(made, static_cast<void*>(mic().driver()));
    EXPECT_EQ(again.factory()(nullptr, &driverInterface), nullptr);
    EXPECT_EQ(again.factory()(nullptr, nullptr), nullptr);

    const auto& f = mic().fn();
    void* d = mic().driver();
    AudioServerPlugInDriverInterface* otherTable = nullptr;
    void* foreign = &otherTable;

    // The fixture's QueryInterface holds one reference; the factory adds none.
    EXPECT_EQ(f.AddRef(d), 2u);
    EXPECT_EQ(f.Release(d), 1u);

    // Starts as a non-null pointer so that a failed query can be seen to clear it.
    void* out = &otherTable;
    // A successful query takes a reference, raising the count from 1 to 2, so the AddRef that
    // follows returns 3.
    EXPECT_EQ(f.QueryInterface(d, IUnknownUUID_Initializer, &out), S_OK);
    EXPECT_EQ(out, d);
    EXPECT_EQ(f.AddRef(d), 3u);
    out = &otherTable;
    // The plug-in type is what the factory accepts, not an interface, so asking for it here fails.
    EXPECT_EQ(f.QueryInterface(d, kAudioServerPlugInTypeUUID_Initializer, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(f.QueryInterface(d, driverInterface, nullptr), kObj);
    EXPECT_EQ(f.QueryInterface(foreign, driverInterface, &out), kObj);
    EXPECT_EQ(f.AddRef(foreign), 0u);
    EXPECT_EQ(f.Release(foreign), 0u);

    // The failed queries added no reference, so the count is still 3 and falls to 2, 1 and 0. A
    // further Release must not wrap below 0, and the last AddRef brings the count back to 1, where
    // the test began.
    EXPECT_EQ(f.Release(d), 2u);
    EXPECT_EQ(f.Release(d), 1u);
    EXPECT_EQ(f.Release(d), 0u);
    EXPECT_EQ(f.Release(d), 0u); // stays at 0
    EXPECT_EQ(f.AddRef(d), 1u);  // and the plug-in still answers
    EXPECT_EQ(mic().u32(2, kAudioObjectPropertyClass), kAudioDeviceClassID);
}

TEST_F(PlugInTest, DevicesAndClientsAreNotManaged) {
    const auto& f = mic().fn();
    const auto d = mic().driver();
    // An arbitrary ID that shows whether the refused call wrote its output.
    AudioObjectID made = 77;
    EXPECT_EQ(f.CreateDevice(d, nullptr, nullptr, &made), kUnop);
    EXPECT_EQ(made, 77u);
    EXPECT_EQ(f.DestroyDevice(d, 2), kUnop);
    // Clients are accepted with status 0.
    const AudioServerPlugInClientInfo client{9, 1234, 1, nullptr};
    EXPECT_EQ(f.AddDeviceClient(d, 2, &client), 0);
    EXPECT_EQ(f.RemoveDeviceClient(d, 2, &client), 0);
    // The action number is the requested rate. Aborting a change to 96000 succeeds and must leave
    // the rate at 48000.
    EXPECT_EQ(f.AbortDeviceConfigurationChange(d, 2, 96000, nullptr), 0);
    EXPECT_EQ(mic().f64(2, kAudioDevicePropertyNominalSampleRate), 48000.0);
}

// Starts from 96000 rather than the current 48000, so a request made from an accepted format
// cannot be confused with the rate already in force. The plain function pointer takes lambdas
// without captures.
AudioStreamBasicDescription formatWith(void (*change)(AudioStreamBasicDescription&)) {
    AudioStreamBasicDescription f = expectedFormat(96000);
    change(f);
    return f;
}

TEST_F(PlugInTest, SettingTheRateOnlyRequestsAConfigurationChange) {
    struct Case {
        const char* name;
        AudioObjectID object;
        UInt32 selector;
        Bytes data;
        OSStatus status;
        // The action the host must receive, or nullopt when no request may be made.
        std::optional<UInt64> requested;
    };
    const auto asbd = [](void (*change)(AudioStreamBasicDescription&)) { return bytesOf(formatWith(change)); };
    Bytes shortFormat = asbd([](AudioStreamBasicDescription&) {});
    // The format struct is 40 bytes. Cutting it to 36 and padding it to 44 shows that the size
    // must match exactly, even when the leading bytes are valid.
    shortFormat.resize(36);
    Bytes longFormat = asbd([](AudioStreamBasicDescription&) {});
    longFormat.resize(44);

    // Asking for the rate already in force still produces a request. Rates must match one of the
    // four exactly, so 48000.5 is refused rather than rounded. A selector that can be read but not
    // set answers kWho, as does an unknown object.
    const Case cases[] = {
        {"device at 96000", 2, fourCC("nsrt"), bytesOf(Float64{96000}), 0, 96000},
        {"device at the current rate", 2, fourCC("nsrt"), bytesOf(Float64{48000}), 0, 48000},
        {"device at 44100", 2, fourCC("nsrt"), bytesOf(Float64{44100}), 0, 44100},
        {"device at 22050", 2, fourCC("nsrt"), bytesOf(Float64{22050}), kDat, std::nullopt},
        {"device at 48000.5", 2, fourCC("nsrt"), bytesOf(Float64{48000.5}), kDat, std::nullopt},
        {"device rate as 4 bytes", 2, fourCC("nsrt"), bytesOf(Float32{96000}), kSize, std::nullopt},
        {"device rate as 16 bytes", 2, fourCC("nsrt"), Bytes(16, 0), kSize, std::nullopt},
        {"device name", 2, fourCC("lnam"), Bytes(8, 0), kWho, std::nullopt},
        {"device streams", 2, fourCC("stm#"), Bytes(8, 0), kWho, std::nullopt},
        {"input format at 96000", 3, fourCC("sfmt"), asbd([](AudioStreamBasicDescription&) {}), 0, 96000},
        {"output physical format at 88200", 4, fourCC("pft "),
         asbd([](AudioStreamBasicDescription& f) { f.mSampleRate = 88200; }), 0, 88200},
        {"format with other fields changed", 4, fourCC("sfmt"), asbd([](AudioStreamBasicDescription& f) {
             // Flags 1 share the lowest bit with the expected 9, while the 12 of the integer case
             // lacks it and is refused. The 99 bytes per frame contradict two 4-byte channels, yet
             // the format is accepted and the request carries just its rate.
             f.mFormatFlags = 1;
             f.mBytesPerFrame = 99;
         }),
         0, 96000},
        {"one channel", 3, fourCC("sfmt"), asbd([](AudioStreamBasicDescription& f) { f.mChannelsPerFrame = 1; }), kDat,
         std::nullopt},
        {"16 bits", 3, fourCC("sfmt"), asbd([](AudioStreamBasicDescription& f) { f.mBitsPerChannel = 16; }), kDat,
         std::nullopt},
        {"integer samples", 3, fourCC("sfmt"), asbd([](AudioStreamBasicDescription& f) { f.mFormatFlags = 12; }), kDat,
         std::nullopt},
        {"not linear PCM", 4, fourCC("pft "),
         asbd([](AudioStreamBasicDescription& f) { f.mFormatID = fourCC("aac "); }), kDat, std::nullopt},
        {"format at 32000", 4, fourCC("sfmt"), asbd([](AudioStreamBasicDescription& f) { f.mSampleRate = 32000; }),
         kDat, std::nullopt},
        {"36 bytes of format", 3, fourCC("sfmt"), shortFormat, kSize, std::nullopt},
        {"44 bytes of format", 3, fourCC("sfmt"), longFormat, kSize, std::nullopt},
        {"stream direction", 3, fourCC("sdir"), Bytes(4, 0), kWho, std::nullopt},
        {"available formats", 3, fourCC("sfma"), asbd([](AudioStreamBasicDescription&) {}), kWho, std::nullopt},
        {"the plug-in", 1, fourCC("nsrt"), bytesOf(Float64{96000}), kWho, std::nullopt},
        {"an unknown object", 5, fourCC("nsrt"), bytesOf(Float64{96000}), kWho, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The requests pile up in one host across the cases, so each case checks growth: one more
        // when accepted, none when refused.
        const size_t before = host.requests().size();
        EXPECT_EQ(mic().set(c.object, c.selector, static_cast<UInt32>(c.data.size()), c.data.data()), c.status);
        const auto requests = host.requests();
        if (c.requested) {
            // A fatal check, because back() on an empty list would be undefined.
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back().device, 2u);
            EXPECT_EQ(requests.back().action, *c.requested);
            EXPECT_EQ(requests.back().info, nullptr);
        } else {
            EXPECT_EQ(requests.size(), before);
        }
        // The rate changes only when the host performs the change.
        EXPECT_EQ(mic().f64(2, kAudioDevicePropertyNominalSampleRate), 48000.0);
        EXPECT_EQ(mic().format(3).mSampleRate, 48000.0);
    }
    // The plug-in announces nothing and stores nothing itself.
    EXPECT_EQ(host.propertiesChangedCalls(), 0);
    EXPECT_EQ(host.storageCalls(), 0);
}

TEST_F(PlugInTest, PerformedRateChangeShowsInEveryRateProperty) {
    const Float64 rate = 96000;
    ASSERT_EQ(mic().set(2, kAudioDevicePropertyNominalSampleRate, 8, &rate), 0);
    ASSERT_EQ(host.requests().size(), 1u);
    const auto r = host.requests().front();
    // Plays the host's part by handing the recorded device, action and info back unchanged. This
    // second step is what applies the rate; the set call above merely asked for it.
    ASSERT_EQ(mic().fn().PerformDeviceConfigurationChange(mic().driver(), r.device, r.action, r.info), 0);

    EXPECT_EQ(mic().f64(2, kAudioDevicePropertyNominalSampleRate), 96000.0);
    // Both streams follow the device's rate, in the virtual and the physical format alike.
    // Comparing all 40 bytes also shows that nothing but the rate has moved.
    for (AudioObjectID stream : {3u, 4u}) {
        const AudioStreamBasicDescription f = mic().format(stream);
        EXPECT_EQ(Bytes(bytesOf(f)), bytesOf(expectedFormat(96000)));
        Bytes buffer;
        UInt32 outSize = 0;
        ASSERT_EQ(mic().get(stream, kAudioStreamPropertyPhysicalFormat, 40, buffer, outSize), 0);
        EXPECT_EQ(buffer, bytesOf(expectedFormat(96000)));
        // The available formats stay the four fixed ones.
        ASSERT_EQ(mic().get(stream, kAudioStreamPropertyAvailableVirtualFormats, 224, buffer, outSize), 0);
        EXPECT_EQ(buffer, rangedFormats());
    }
}

// Leaves out Initialize, so the plug-in has no host interface to send requests to.
class UninitializedPlugInTest : public PlugInTest {
  protected:
    bool initializeOnSetUp() const override { return false; }
};

// Without a host, a supported rate is accepted with status 0 but has no effect, and properties can
// still be read. An unsupported rate gets kDat as usual, so the check on the value does not depend
// on having a host.
TEST_F(UninitializedPlugInTest, RateRequestWithoutAHostChangesNothing) {
    const Float64 rate = 96000;
    EXPECT_EQ(mic().set(2, kAudioDevicePropertyNominalSampleRate, 8, &rate), 0);
    EXPECT_EQ(mic().f64(2, kAudioDevicePropertyNominalSampleRate), 48000.0);
    EXPECT_TRUE(host.requests().empty());
    const Float64 bad = 22050;
    EXPECT_EQ(mic().set(2, kAudioDevicePropertyNominalSampleRate, 8, &bad), kDat);
}

} // namespace
} // namespace drivertest
