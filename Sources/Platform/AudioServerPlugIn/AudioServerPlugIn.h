/*
 * The audio server's plug-in host interface, as the simulated Mac's audio
 * server speaks it.
 *
 * A plug-in is a shared library with one exported factory function. A host
 * loads it like this:
 *
 *   1. dlopen the library and look up the factory by the name that the
 *      bundle's Info.plist maps to kAudioServerPlugInTypeUUID
 *      (AudioServerPlugInFactoryFunction).
 *   2. Call the factory with the plug-in type UUID. It answers the driver
 *      reference (AudioServerPlugInDriverRef) or null for any other type.
 *   3. QueryInterface for kAudioServerPlugInDriverInterfaceUUID (this adds a
 *      reference), then Initialize with the host's interface.
 *   4. Walk the objects from kAudioObjectPlugInObject with the property calls,
 *      StartIO, then run I/O cycles timed by GetZeroTimeStamp.
 *
 * The header also holds the few pieces of the platform's base library that
 * the interface passes around: constant strings, UUIDs, opaque dictionaries.
 * On this system a string is a CFStringObject; a plug-in hands out constant
 * ones (kCFStringObjectConstant), which the receiver's release leaves intact.
 *
 * The host interface carries two clock functions in place of the system's
 * host-time calls: the host time in ticks and the tick timebase. They are
 * the only host functions a plug-in may call while holding its own locks, so
 * a host answers them at once and never calls into the plug-in from them.
 * A host sets both or neither; with neither, a plug-in keeps its own
 * monotonic clock in nanoseconds (timebase 1/1).
 *
 * Plain C, so that any plug-in can include it.
 */
#ifndef QUENDAL_PLATFORM_AUDIOSERVERPLUGIN_H
#define QUENDAL_PLATFORM_AUDIOSERVERPLUGIN_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Scalar types ------------------------------------------------------ */

typedef uint8_t Boolean;
typedef uint8_t UInt8;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef int32_t OSStatus;

typedef UInt32 AudioObjectID;
typedef UInt32 AudioClassID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;
typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

/* ---- Base-library stand-ins ------------------------------------------- */

/* Strings: UTF-8 bytes with their length. */
typedef struct CFStringObject {
    UInt32 mSignature; /* kCFStringObjectSignature */
    UInt32 mFlags;     /* kCFStringObjectConstant for strings nobody frees */
    const char* mUTF8;
    size_t mLength; /* bytes, without a terminator */
} CFStringObject;
typedef const CFStringObject* CFStringRef;

#define kCFStringObjectSignature 0x63667374u /* 'cfst' */
#define kCFStringObjectConstant 1u

/* A constant string object for a string literal:
 *   static const CFStringObject kName = CFStringObjectConstantInitializer("Name"); */
#define CFStringObjectConstantInitializer(literal)                                                                     \
    { kCFStringObjectSignature, kCFStringObjectConstant, (literal), sizeof(literal) - 1 }

/* True when s is a string object holding exactly the given bytes. */
static inline Boolean CFStringEqualsBytes(CFStringRef s, const char* bytes, size_t length) {
    if (s == NULL || s->mSignature != kCFStringObjectSignature || s->mLength != length) return 0;
    return length == 0 || memcmp(s->mUTF8, bytes, length) == 0;
}

/* UUIDs: sixteen bytes in the order they are written. */
typedef struct CFUUIDBytes {
    UInt8 bytes[16];
} CFUUIDBytes;
typedef const CFUUIDBytes* CFUUIDRef;

static inline Boolean CFUUIDBytesEqual(CFUUIDBytes a, CFUUIDBytes b) {
    return memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

/* Opaque objects this interface passes but never looks into. */
typedef const void* CFAllocatorRef;
typedef const void* CFDictionaryRef;
typedef const void* CFPropertyListRef;

/* The component-object calling convention of QueryInterface/AddRef/Release. */
typedef SInt32 HRESULT;
typedef UInt32 ULONG;
typedef void* LPVOID;
typedef CFUUIDBytes REFIID;

#define S_OK ((HRESULT)0)
#define E_NOINTERFACE ((HRESULT)0x80000004)

/* 00000000-0000-0000-C000-000000000046 */
#define IUnknownUUID_Initializer                                                                                       \
    {                                                                                                                  \
        { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 }             \
    }
/* 443ABAB8-E7B3-491A-B985-BEB9187030DB: the type every audio server plug-in factory makes */
#define kAudioServerPlugInTypeUUID_Initializer                                                                         \
    {                                                                                                                  \
        { 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB }             \
    }
/* EEA5773D-CC43-49F1-8E00-8F96E7D23B17: the driver interface */
#define kAudioServerPlugInDriverInterfaceUUID_Initializer                                                              \
    {                                                                                                                  \
        { 0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17 }             \
    }

/* ---- Status codes -------------------------------------------------------- */

enum {
    kAudioHardwareNoError = 0,
    kAudioHardwareNotRunningError = 0x73746F70,           /* 'stop' */
    kAudioHardwareUnspecifiedError = 0x77686174,          /* 'what' */
    kAudioHardwareUnknownPropertyError = 0x77686F3F,      /* 'who?' */
    kAudioHardwareBadPropertySizeError = 0x2173697A,      /* '!siz' */
    kAudioHardwareIllegalOperationError = 0x6E6F7065,     /* 'nope' */
    kAudioHardwareBadObjectError = 0x216F626A,            /* '!obj' */
    kAudioHardwareBadDeviceError = 0x21646576,            /* '!dev' */
    kAudioHardwareBadStreamError = 0x21737472,            /* '!str' */
    kAudioHardwareUnsupportedOperationError = 0x756E6F70, /* 'unop' */
    kAudioDeviceUnsupportedFormatError = 0x21646174,      /* '!dat' */
    kAudioDevicePermissionsError = 0x21686F67             /* '!hog' */
};

/* ---- Objects, classes, addresses ---------------------------------------- */

enum {
    kAudioObjectUnknown = 0,
    kAudioObjectPlugInObject = 1 /* a plug-in's own object ID */
};

enum {
    kAudioObjectClassID = 0x616F626A,  /* 'aobj' */
    kAudioPlugInClassID = 0x61706C67,  /* 'aplg' */
    kAudioDeviceClassID = 0x61646576,  /* 'adev' */
    kAudioStreamClassID = 0x61737472,  /* 'astr' */
    kAudioControlClassID = 0x6163746C, /* 'actl' */
    kAudioBoxClassID = 0x61626F78      /* 'abox' */
};

enum {
    kAudioObjectPropertyScopeGlobal = 0x676C6F62,      /* 'glob' */
    kAudioObjectPropertyScopeInput = 0x696E7074,       /* 'inpt' */
    kAudioObjectPropertyScopeOutput = 0x6F757470,      /* 'outp' */
    kAudioObjectPropertyScopePlayThrough = 0x70747275, /* 'ptru' */
    kAudioObjectPropertyElementMain = 0,
    kAudioObjectPropertySelectorWildcard = 0x2A2A2A2A, /* '****' */
    kAudioObjectPropertyScopeWildcard = 0x2A2A2A2A
};
#define kAudioObjectPropertyElementWildcard ((AudioObjectPropertyElement)0xFFFFFFFFu)

typedef struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
} AudioObjectPropertyAddress;

/* ---- Property selectors ---------------------------------------------------
 * Value types: class IDs, object IDs and flags are UInt32; names and UIDs are
 * CFStringRef (8 bytes) handed out as constants; rates are Float64; lists are
 * arrays of their element type. */

enum {
    /* every object */
    kAudioObjectPropertyBaseClass = 0x62636C73,    /* 'bcls' */
    kAudioObjectPropertyClass = 0x636C6173,        /* 'clas' */
    kAudioObjectPropertyOwner = 0x73746476,        /* 'stdv' */
    kAudioObjectPropertyName = 0x6C6E616D,         /* 'lnam' */
    kAudioObjectPropertyModelName = 0x6C6D6F64,    /* 'lmod' */
    kAudioObjectPropertyManufacturer = 0x6C6D616B, /* 'lmak' */
    kAudioObjectPropertyOwnedObjects = 0x6F776E64, /* 'ownd' */
    kAudioObjectPropertyControlList = 0x6374726C,  /* 'ctrl' */

    /* plug-in */
    kAudioPlugInPropertyBundleID = 0x70696964,             /* 'piid' */
    kAudioPlugInPropertyDeviceList = 0x64657623,           /* 'dev#' */
    kAudioPlugInPropertyTranslateUIDToDevice = 0x75696464, /* 'uidd'; qualifier: one CFStringRef */
    kAudioPlugInPropertyBoxList = 0x626F7823,              /* 'box#' */
    kAudioPlugInPropertyResourceBundle = 0x72737263,       /* 'rsrc' */

    /* device */
    kAudioDevicePropertyConfigurationApplication = 0x63617070,       /* 'capp' */
    kAudioDevicePropertyDeviceUID = 0x75696420,                      /* 'uid ' */
    kAudioDevicePropertyModelUID = 0x6D756964,                       /* 'muid' */
    kAudioDevicePropertyTransportType = 0x7472616E,                  /* 'tran' */
    kAudioDevicePropertyRelatedDevices = 0x616B696E,                 /* 'akin' */
    kAudioDevicePropertyClockDomain = 0x636C6B64,                    /* 'clkd' */
    kAudioDevicePropertyDeviceIsAlive = 0x6C69766E,                  /* 'livn' */
    kAudioDevicePropertyDeviceIsRunning = 0x676F696E,                /* 'goin' */
    kAudioDevicePropertyDeviceCanBeDefaultDevice = 0x64666C74,       /* 'dflt' */
    kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = 0x73666C74, /* 'sflt' */
    kAudioDevicePropertyLatency = 0x6C746E63,                        /* 'ltnc' */
    kAudioDevicePropertyStreams = 0x73746D23,                        /* 'stm#' */
    kAudioDevicePropertySafetyOffset = 0x73616674,                   /* 'saft' */
    kAudioDevicePropertyNominalSampleRate = 0x6E737274,              /* 'nsrt' */
    kAudioDevicePropertyAvailableNominalSampleRates = 0x6E737223,    /* 'nsr#' */
    kAudioDevicePropertyIcon = 0x69636F6E,                           /* 'icon' */
    kAudioDevicePropertyIsHidden = 0x6869646E,                       /* 'hidn' */
    kAudioDevicePropertyPreferredChannelsForStereo = 0x64636832,     /* 'dch2' */
    kAudioDevicePropertyPreferredChannelLayout = 0x73726E64,         /* 'srnd' */
    kAudioDevicePropertyZeroTimeStampPeriod = 0x72696E67,            /* 'ring' */
    kAudioDevicePropertyStreamConfiguration = 0x736C6179,            /* 'slay' */

    /* stream */
    kAudioStreamPropertyIsActive = 0x73616374,                 /* 'sact' */
    kAudioStreamPropertyDirection = 0x73646972,                /* 'sdir': 1 input, 0 output */
    kAudioStreamPropertyTerminalType = 0x7465726D,             /* 'term' */
    kAudioStreamPropertyStartingChannel = 0x7363686E,          /* 'schn' */
    kAudioStreamPropertyLatency = kAudioDevicePropertyLatency, /* 'ltnc' */
    kAudioStreamPropertyVirtualFormat = 0x73666D74,            /* 'sfmt' */
    kAudioStreamPropertyAvailableVirtualFormats = 0x73666D61,  /* 'sfma' */
    kAudioStreamPropertyPhysicalFormat = 0x70667420,           /* 'pft ' */
    kAudioStreamPropertyAvailablePhysicalFormats = 0x70667461  /* 'pfta' */
};

enum {
    kAudioDeviceTransportTypeUnknown = 0,
    kAudioDeviceTransportTypeBuiltIn = 0x626C746E,   /* 'bltn' */
    kAudioDeviceTransportTypeAggregate = 0x67727570, /* 'grup' */
    kAudioDeviceTransportTypeVirtual = 0x76697274,   /* 'virt' */
    kAudioDeviceTransportTypeUSB = 0x75736220,       /* 'usb ' */
    kAudioDeviceTransportTypeBluetooth = 0x626C7565  /* 'blue' */
};

enum {
    kAudioStreamTerminalTypeUnknown = 0,
    kAudioStreamTerminalTypeLine = 0x6C696E65,       /* 'line' */
    kAudioStreamTerminalTypeSpeaker = 0x73706B72,    /* 'spkr' */
    kAudioStreamTerminalTypeHeadphones = 0x68647068, /* 'hdph' */
    kAudioStreamTerminalTypeMicrophone = 0x6D696372  /* 'micr' */
};

/* ---- Formats --------------------------------------------------------------- */

enum {
    kAudioFormatLinearPCM = 0x6C70636D, /* 'lpcm' */
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5
};

typedef struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
} AudioStreamBasicDescription; /* 40 bytes */

typedef struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
} AudioValueRange; /* 16 bytes */

typedef struct AudioStreamRangedDescription {
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
} AudioStreamRangedDescription; /* 56 bytes */

/* ---- Time stamps and I/O cycles ---------------------------------------- */

enum {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
    kAudioTimeStampRateScalarValid = 1u << 2
};

typedef struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    UInt32 mFlags;
    UInt32 mReserved;
} AudioTimeStamp;

typedef struct AudioServerPlugInIOCycleInfo {
    UInt64 mIOCycleCounter;
    UInt32 mNominalIOBufferFrameSize;
    UInt32 mReserved;
    AudioTimeStamp mInputTime;  /* where this cycle's input starts */
    AudioTimeStamp mOutputTime; /* where this cycle's output starts */
    AudioTimeStamp mCurrentTime;
    Float64 mDeviceHostTicksPerFrame;
} AudioServerPlugInIOCycleInfo;

/* The steps of one I/O cycle, asked for with WillDoIOOperation. */
enum {
    kAudioServerPlugInIOOperationThread = 0x74687264,        /* 'thrd' */
    kAudioServerPlugInIOOperationCycle = 0x6379636C,         /* 'cycl' */
    kAudioServerPlugInIOOperationReadInput = 0x72656164,     /* 'read' */
    kAudioServerPlugInIOOperationConvertInput = 0x63696E70,  /* 'cinp' */
    kAudioServerPlugInIOOperationProcessInput = 0x70696E70,  /* 'pinp' */
    kAudioServerPlugInIOOperationProcessOutput = 0x706F7574, /* 'pout' */
    kAudioServerPlugInIOOperationMixOutput = 0x6D69786F,     /* 'mixo' */
    kAudioServerPlugInIOOperationProcessMix = 0x706D6978,    /* 'pmix' */
    kAudioServerPlugInIOOperationConvertMix = 0x636D6978,    /* 'cmix' */
    kAudioServerPlugInIOOperationWriteMix = 0x72697465       /* 'rite' */
};

/* ---- Clients -------------------------------------------------------------- */

typedef struct AudioServerPlugInClientInfo {
    UInt32 mClientID;
    pid_t mProcessID;
    Boolean mIsNativeEndian;
    CFStringRef mBundleID;
} AudioServerPlugInClientInfo;

/* ---- The host interface ------------------------------------------------- */

typedef struct AudioServerPlugInHostInterface AudioServerPlugInHostInterface;
typedef const AudioServerPlugInHostInterface* AudioServerPlugInHostRef;

/* The host's functions. Each takes the host reference handed to Initialize,
 * so a host can keep its own state around the table. */
struct AudioServerPlugInHostInterface {
    /* A plug-in tells the host that property values changed. */
    OSStatus (*PropertiesChanged)(AudioServerPlugInHostRef inHost, AudioObjectID inObjectID, UInt32 inNumberAddresses,
                                  const AudioObjectPropertyAddress* inAddresses);
    /* The plug-in's persistent storage, one property list per key. */
    OSStatus (*CopyFromStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey, CFPropertyListRef* outData);
    OSStatus (*WriteToStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey, CFPropertyListRef inData);
    OSStatus (*DeleteFromStorage)(AudioServerPlugInHostRef inHost, CFStringRef inKey);
    /* Asks the host to stop I/O and call PerformDeviceConfigurationChange with
     * the same action and info when it is safe to change the device. */
    OSStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef inHost, AudioObjectID inDeviceObjectID,
                                                 UInt64 inChangeAction, void* inChangeInfo);
    /* The host clock: ticks since an arbitrary origin, monotonic. */
    UInt64 (*GetHostTime)(AudioServerPlugInHostRef inHost);
    /* ticks × numer / denom = nanoseconds. Constant for the host's lifetime. */
    void (*GetHostTimebase)(AudioServerPlugInHostRef inHost, UInt32* outNumer, UInt32* outDenom);
};

/* ---- The driver interface ---------------------------------------------- */

typedef struct AudioServerPlugInDriverInterface AudioServerPlugInDriverInterface;
/* A driver reference: the address of a pointer to the driver's table. */
typedef AudioServerPlugInDriverInterface** AudioServerPlugInDriverRef;

/* A plug-in fills this table: a reserved null slot, then 22 entry points. */
struct AudioServerPlugInDriverInterface {
    void* _reserved;

    HRESULT (*QueryInterface)(void* inDriver, REFIID inUUID, LPVOID* outInterface);
    ULONG (*AddRef)(void* inDriver);
    ULONG (*Release)(void* inDriver);

    OSStatus (*Initialize)(AudioServerPlugInDriverRef inDriver, AudioServerPlugInHostRef inHost);
    OSStatus (*CreateDevice)(AudioServerPlugInDriverRef inDriver, CFDictionaryRef inDescription,
                             const AudioServerPlugInClientInfo* inClientInfo, AudioObjectID* outDeviceObjectID);
    OSStatus (*DestroyDevice)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID);
    OSStatus (*AddDeviceClient)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                const AudioServerPlugInClientInfo* inClientInfo);
    OSStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                   const AudioServerPlugInClientInfo* inClientInfo);
    OSStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                                 UInt64 inChangeAction, void* inChangeInfo);
    OSStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                               UInt64 inChangeAction, void* inChangeInfo);

    Boolean (*HasProperty)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                           const AudioObjectPropertyAddress* inAddress);
    OSStatus (*IsPropertySettable)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                   pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                   Boolean* outIsSettable);
    OSStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID,
                                    pid_t inClientProcessID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* outDataSize);
    OSStatus (*GetPropertyData)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                                const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                                const void* inQualifierData, UInt32 inDataSize, UInt32* outDataSize, void* outData);
    OSStatus (*SetPropertyData)(AudioServerPlugInDriverRef inDriver, AudioObjectID inObjectID, pid_t inClientProcessID,
                                const AudioObjectPropertyAddress* inAddress, UInt32 inQualifierDataSize,
                                const void* inQualifierData, UInt32 inDataSize, const void* inData);

    OSStatus (*StartIO)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);
    OSStatus (*StopIO)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID);
    OSStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                                 Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed);
    OSStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                                  UInt32 inClientID, UInt32 inOperationID, Boolean* outWillDo,
                                  Boolean* outWillDoInPlace);
    OSStatus (*BeginIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                                 UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                                 const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
    OSStatus (*DoIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID,
                              AudioObjectID inStreamObjectID, UInt32 inClientID, UInt32 inOperationID,
                              UInt32 inIOBufferFrameSize, const AudioServerPlugInIOCycleInfo* inIOCycleInfo,
                              void* ioMainBuffer, void* ioSecondaryBuffer);
    OSStatus (*EndIOOperation)(AudioServerPlugInDriverRef inDriver, AudioObjectID inDeviceObjectID, UInt32 inClientID,
                               UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                               const AudioServerPlugInIOCycleInfo* inIOCycleInfo);
};

/* The factory a plug-in exports: answers its driver reference for
 * kAudioServerPlugInTypeUUID, null for anything else. */
typedef void* (*AudioServerPlugInFactoryFunction)(CFAllocatorRef inAllocator, CFUUIDRef inRequestedTypeUUID);

#ifdef __cplusplus
}
#endif

#endif
