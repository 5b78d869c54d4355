// Declarations of the Photoshop-compatible filter plug-in interface, as far as
// Dotwise uses it. Written for this project from the interface's published
// layout; host/HostInterfaceLayout.cpp checks every offset against the
// Windows layouts on 32 and 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define DW_CALLBACK __cdecl
#else
#define DW_CALLBACK
#endif

extern "C" {

typedef uint8_t Boolean;
typedef int32_t Fixed;
typedef uint32_t OSType;
typedef int16_t OSErr;
typedef char* Ptr;

// A handle is an opaque pointer whose first pointer-sized word is the address
// of its data.
struct HandleMasterRecord;
typedef HandleMasterRecord* Handle;

struct Point {
    int16_t v;
    int16_t h;
};

// Bottom and right are exclusive.
struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct VRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
};

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

typedef uint8_t FilterColor[4];

struct PlugInMonitor {
    Fixed gamma;
    Fixed redX;
    Fixed redY;
    Fixed greenX;
    Fixed greenY;
    Fixed blueX;
    Fixed blueY;
    Fixed whiteX;
    Fixed whiteY;
    Fixed ambient;
};

struct PlatformData {
    intptr_t hwnd;
};

struct AboutRecord {
    PlatformData* platformData;
    struct SPBasicSuite* sSPBasic;
    void* plugInRef;
    uint8_t reserved[244];
};

struct PSPixelMask {
    PSPixelMask* next;
    void* maskData;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t maskDescription;
};

struct PSPixelMap {
    int32_t version;
    VRect bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
    PSPixelMask* mat;
    PSPixelMask* masks;
    int32_t maskPhaseRow;
    int32_t maskPhaseCol;
    void* pixelOverlays;
    uint32_t colorManagementOptions;
    int16_t depth;
};

typedef Boolean(DW_CALLBACK* TestAbortProc)(void);
typedef void(DW_CALLBACK* ProgressProc)(int32_t done, int32_t total);
typedef void(DW_CALLBACK* HostProc)(int16_t selector, intptr_t* data);
typedef void(DW_CALLBACK* ProcessEventProc)(void* event);
typedef OSErr(DW_CALLBACK* DisplayPixelsProc)(const PSPixelMap* source, const VRect* srcRect,
                                              int32_t dstRow, int32_t dstCol,
                                              void* platformContext);
typedef OSErr(DW_CALLBACK* AdvanceStateProc)(void);
typedef OSErr(DW_CALLBACK* GetPropertyProc)(OSType signature, OSType key, int32_t index,
                                            intptr_t* simpleProperty, Handle* complexProperty);
typedef OSErr(DW_CALLBACK* ColorServicesProc)(struct ColorServicesInfo* info);

typedef Handle(DW_CALLBACK* NewPIHandleProc)(int32_t size);
typedef void(DW_CALLBACK* DisposePIHandleProc)(Handle h);
typedef int32_t(DW_CALLBACK* GetPIHandleSizeProc)(Handle h);
typedef OSErr(DW_CALLBACK* SetPIHandleSizeProc)(Handle h, int32_t newSize);
typedef Ptr(DW_CALLBACK* LockPIHandleProc)(Handle h, Boolean moveHigh);
typedef void(DW_CALLBACK* UnlockPIHandleProc)(Handle h);
typedef void(DW_CALLBACK* RecoverSpaceProc)(int32_t size);
typedef void(DW_CALLBACK* DisposeRegularPIHandleProc)(Handle h);

struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    SetPIHandleSizeProc setSizeProc;
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
    RecoverSpaceProc recoverSpaceProc;
    DisposeRegularPIHandleProc disposeRegularHandleProc;
};

typedef OSErr(DW_CALLBACK* AllocateBufferProc)(int32_t size, void** bufferID);
typedef Ptr(DW_CALLBACK* LockBufferProc)(void* bufferID, Boolean moveHigh);
typedef void(DW_CALLBACK* UnlockBufferProc)(void* bufferID);
typedef void(DW_CALLBACK* FreeBufferProc)(void* bufferID);
typedef int32_t(DW_CALLBACK* BufferSpaceProc)(void);
typedef OSErr(DW_CALLBACK* ReserveSpaceProc)(int32_t size);
typedef OSErr(DW_CALLBACK* AllocateBufferProc64)(int64_t size, void** bufferID);
typedef int64_t(DW_CALLBACK* BufferSpaceProc64)(void);

struct BufferProcs {
    int16_t bufferProcsVersion;
    int16_t numBufferProcs;
    AllocateBufferProc allocateProc;
    LockBufferProc lockProc;
    UnlockBufferProc unlockProc;
    FreeBufferProc freeProc;
    BufferSpaceProc spaceProc;
    ReserveSpaceProc reserveProc;
    AllocateBufferProc64 allocateProc64;
    BufferSpaceProc64 spaceProc64;
};

// Scripting descriptors.
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescriptorTypeID;
typedef uint32_t DescriptorEnumTypeID;
typedef uint32_t DescriptorEnumID;
typedef uint32_t DescriptorClassID;
typedef uint32_t DescriptorUnitID;
typedef Handle PIDescriptorHandle;
typedef struct PIOpaqueReadDescriptor* PIReadDescriptor;
typedef struct PIOpaqueWriteDescriptor* PIWriteDescriptor;
typedef DescriptorKeyID* DescriptorKeyIDArray;
struct PIDescriptorSimpleReference;

typedef PIWriteDescriptor(DW_CALLBACK* OpenWriteDescriptorProc)(void);
typedef OSErr(DW_CALLBACK* CloseWriteDescriptorProc)(PIWriteDescriptor d,
                                                     PIDescriptorHandle* newDescriptor);
typedef OSErr(DW_CALLBACK* PutIntegerProc)(PIWriteDescriptor d, DescriptorKeyID key, int32_t value);
typedef OSErr(DW_CALLBACK* PutFloatProc)(PIWriteDescriptor d, DescriptorKeyID key, const double* value);
typedef OSErr(DW_CALLBACK* PutUnitFloatProc)(PIWriteDescriptor d, DescriptorKeyID key,
                                             DescriptorUnitID unit, const double* value);
typedef OSErr(DW_CALLBACK* PutBooleanProc)(PIWriteDescriptor d, DescriptorKeyID key, Boolean value);
typedef OSErr(DW_CALLBACK* PutTextProc)(PIWriteDescriptor d, DescriptorKeyID key, Handle textHandle);
typedef OSErr(DW_CALLBACK* PutAliasProc)(PIWriteDescriptor d, DescriptorKeyID key, Handle aliasHandle);
typedef OSErr(DW_CALLBACK* PutEnumeratedProc)(PIWriteDescriptor d, DescriptorKeyID key,
                                              DescriptorEnumTypeID type, DescriptorEnumID value);
typedef OSErr(DW_CALLBACK* PutClassProc)(PIWriteDescriptor d, DescriptorKeyID key, DescriptorClassID value);
typedef OSErr(DW_CALLBACK* PutSimpleReferenceProc)(PIWriteDescriptor d, DescriptorKeyID key,
                                                   const PIDescriptorSimpleReference* value);
typedef OSErr(DW_CALLBACK* PutObjectProc)(PIWriteDescriptor d, DescriptorKeyID key,
                                          DescriptorClassID type, PIDescriptorHandle value);
typedef OSErr(DW_CALLBACK* PutCountProc)(PIWriteDescriptor d, DescriptorKeyID key, uint32_t count);
typedef OSErr(DW_CALLBACK* PutStringProc)(PIWriteDescriptor d, DescriptorKeyID key,
                                          const uint8_t* pascalString);
typedef OSErr(DW_CALLBACK* PutScopedClassProc)(PIWriteDescriptor d, DescriptorKeyID key,
                                               DescriptorClassID value);
typedef OSErr(DW_CALLBACK* PutScopedObjectProc)(PIWriteDescriptor d, DescriptorKeyID key,
                                                DescriptorClassID type, PIDescriptorHandle value);

typedef PIReadDescriptor(DW_CALLBACK* OpenReadDescriptorProc)(PIDescriptorHandle descriptor,
                                                              DescriptorKeyIDArray keys);
typedef OSErr(DW_CALLBACK* CloseReadDescriptorProc)(PIReadDescriptor d);
typedef Boolean(DW_CALLBACK* GetKeyProc)(PIReadDescriptor d, DescriptorKeyID* key,
                                         DescriptorTypeID* type, int32_t* flags);
typedef OSErr(DW_CALLBACK* GetIntegerProc)(PIReadDescriptor d, int32_t* value);
typedef OSErr(DW_CALLBACK* GetFloatProc)(PIReadDescriptor d, double* value);
typedef OSErr(DW_CALLBACK* GetUnitFloatProc)(PIReadDescriptor d, DescriptorUnitID* unit, double* value);
typedef OSErr(DW_CALLBACK* GetBooleanProc)(PIReadDescriptor d, Boolean* value);
typedef OSErr(DW_CALLBACK* GetTextProc)(PIReadDescriptor d, Handle* textHandle);
typedef OSErr(DW_CALLBACK* GetAliasProc)(PIReadDescriptor d, Handle* aliasHandle);
typedef OSErr(DW_CALLBACK* GetEnumeratedProc)(PIReadDescriptor d, DescriptorEnumID* value);
typedef OSErr(DW_CALLBACK* GetClassProc)(PIReadDescriptor d, DescriptorClassID* value);
typedef OSErr(DW_CALLBACK* GetSimpleReferenceProc)(PIReadDescriptor d, PIDescriptorSimpleReference* value);
typedef OSErr(DW_CALLBACK* GetObjectProc)(PIReadDescriptor d, DescriptorClassID* type,
                                          PIDescriptorHandle* value);
typedef OSErr(DW_CALLBACK* GetCountProc)(PIReadDescriptor d, uint32_t* count);
typedef OSErr(DW_CALLBACK* GetStringProc)(PIReadDescriptor d, uint8_t* pascalString);
typedef OSErr(DW_CALLBACK* GetPinnedIntegerProc)(PIReadDescriptor d, int32_t min, int32_t max,
                                                 int32_t* value);
typedef OSErr(DW_CALLBACK* GetPinnedFloatProc)(PIReadDescriptor d, const double* min,
                                               const double* max, double* value);
typedef OSErr(DW_CALLBACK* GetPinnedUnitFloatProc)(PIReadDescriptor d, const double* min,
                                                   const double* max, DescriptorUnitID* unit,
                                                   double* value);

struct WriteDescriptorProcs {
    int16_t writeDescriptorProcsVersion;
    int16_t numWriteDescriptorProcs;
    OpenWriteDescriptorProc openWriteDescriptorProc;
    CloseWriteDescriptorProc closeWriteDescriptorProc;
    PutIntegerProc putIntegerProc;
    PutFloatProc putFloatProc;
    PutUnitFloatProc putUnitFloatProc;
    PutBooleanProc putBooleanProc;
    PutTextProc putTextProc;
    PutAliasProc putAliasProc;
    PutEnumeratedProc putEnumeratedProc;
    PutClassProc putClassProc;
    PutSimpleReferenceProc putSimpleReferenceProc;
    PutObjectProc putObjectProc;
    PutCountProc putCountProc;
    PutStringProc putStringProc;
    PutScopedClassProc putScopedClassProc;
    PutScopedObjectProc putScopedObjectProc;
};

struct ReadDescriptorProcs {
    int16_t readDescriptorProcsVersion;
    int16_t numReadDescriptorProcs;
    OpenReadDescriptorProc openReadDescriptorProc;
    CloseReadDescriptorProc closeReadDescriptorProc;
    GetKeyProc getKeyProc;
    GetIntegerProc getIntegerProc;
    GetFloatProc getFloatProc;
    GetUnitFloatProc getUnitFloatProc;
    GetBooleanProc getBooleanProc;
    GetTextProc getTextProc;
    GetAliasProc getAliasProc;
    GetEnumeratedProc getEnumeratedProc;
    GetClassProc getClassProc;
    GetSimpleReferenceProc getSimpleReferenceProc;
    GetObjectProc getObjectProc;
    GetCountProc getCountProc;
    GetStringProc getStringProc;
    GetPinnedIntegerProc getPinnedIntegerProc;
    GetPinnedFloatProc getPinnedFloatProc;
    GetPinnedUnitFloatProc getPinnedUnitFloatProc;
};

struct PIDescriptorParameters {
    int16_t descriptorParametersVersion;
    int16_t playInfo;
    int16_t recordInfo;
    PIDescriptorHandle descriptor;
    WriteDescriptorProcs* writeDescriptorProcs;
    ReadDescriptorProcs* readDescriptorProcs;
};

// Suites the plug-in never calls; only their pointers appear in the record.
struct ResourceProcs;
struct ImageServicesProcs;
struct PropertyProcs;
struct ChannelPortProcs;
struct ReadImageDocumentDesc;
struct BigDocumentStruct;

// The host's record is packed to 4 bytes on both Windows targets.
#pragma pack(push, 4)
struct FilterRecord {
    int32_t serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    Handle parameters;
    Point imageSize;
    int16_t planes;
    Rect filterRect;
    RGBColor background;
    RGBColor foreground;
    int32_t maxSpace;
    int32_t bufferSpace;
    Rect inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    Rect outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    Boolean isFloating;
    Boolean haveMask;
    Boolean autoMask;
    Rect maskRect;
    void* maskData;
    int32_t maskRowBytes;
    FilterColor backColor;
    FilterColor foreColor;
    OSType hostSig;
    HostProc hostProc;
    int16_t imageMode;
    Fixed imageHRes;
    Fixed imageVRes;
    Point floatCoord;
    Point wholeSize;
    PlugInMonitor monitor;
    PlatformData* platformData;
    BufferProcs* bufferProcs;
    ResourceProcs* resourceProcs;
    ProcessEventProc processEvent;
    DisplayPixelsProc displayPixels;
    HandleProcs* handleProcs;
    Boolean supportsDummyChannels;
    Boolean supportsAlternateLayouts;
    int16_t wantLayout;
    int16_t filterCase;
    int16_t dummyPlaneValue;
    void* premiereHook;
    AdvanceStateProc advanceState;
    Boolean supportsAbsolute;
    Boolean wantsAbsolute;
    GetPropertyProc getPropertyObsolete;
    Boolean cannotUndo;
    Boolean supportsPadding;
    int16_t inputPadding;
    int16_t outputPadding;
    int16_t maskPadding;
    char samplingSupport;
    char reservedByte;
    Fixed inputRate;
    Fixed maskRate;
    ColorServicesProc colorServices;
    int16_t inLayerPlanes;
    int16_t inTransparencyMask;
    int16_t inLayerMasks;
    int16_t inInvertedLayerMasks;
    int16_t inNonLayerPlanes;
    int16_t outLayerPlanes;
    int16_t outTransparencyMask;
    int16_t outLayerMasks;
    int16_t outInvertedLayerMasks;
    int16_t outNonLayerPlanes;
    int16_t absLayerPlanes;
    int16_t absTransparencyMask;
    int16_t absLayerMasks;
    int16_t absInvertedLayerMasks;
    int16_t absNonLayerPlanes;
    int16_t inPreDummyPlanes;
    int16_t inPostDummyPlanes;
    int16_t outPreDummyPlanes;
    int16_t outPostDummyPlanes;
    int32_t inColumnBytes;
    int32_t inPlaneBytes;
    int32_t outColumnBytes;
    int32_t outPlaneBytes;
    ImageServicesProcs* imageServicesProcs;
    PropertyProcs* propertyProcs;
    int16_t inTileHeight;
    int16_t inTileWidth;
    Point inTileOrigin;
    int16_t absTileHeight;
    int16_t absTileWidth;
    Point absTileOrigin;
    int16_t outTileHeight;
    int16_t outTileWidth;
    Point outTileOrigin;
    int16_t maskTileHeight;
    int16_t maskTileWidth;
    Point maskTileOrigin;
    PIDescriptorParameters* descriptorParameters;
    uint8_t* errorString;
    ChannelPortProcs* channelPortProcs;
    ReadImageDocumentDesc* documentInfo;
    SPBasicSuite* sSPBasic;
    void* plugInRef;
    int32_t depth;
    Handle iCCprofileData;
    int32_t iCCprofileSize;
    int32_t canUseICCProfiles;
    int32_t hasImageScrap;
    BigDocumentStruct* bigDocumentData;
    void* input3DScene;
    void* output3DScene;
    Boolean createNewLayer;
    Handle iCCWorkingProfileData;
    int32_t iCCWorkingProfileSize;
    int64_t bufferSpace64;
    int64_t maxSpace64;
    Boolean allowOverrangeColors;
    uint8_t reserved[45];
};
#pragma pack(pop)

typedef void(DW_CALLBACK* PluginMainProc)(int16_t selector, void* record, intptr_t* data,
                                          int16_t* result);

}  // extern "C"

// Selectors.
enum : int16_t {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5,
};

// Image modes.
enum : int16_t {
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeHSLColor = 5,
    plugInModeHSBColor = 6,
    plugInModeMultichannel = 7,
    plugInModeDuotone = 8,
    plugInModeLabColor = 9,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
    plugInModeLab48 = 12,
    plugInModeCMYK64 = 13,
    plugInModeDeepMultichannel = 14,
    plugInModeDuotone16 = 15,
};

// Result codes.
enum : OSErr {
    noErr = 0,
    coercedParamErr = 2,
    paramErr = -50,
    memFullErr = -108,
    nilHandleErr = -109,
    userCanceledErr = -128,
    errMissingParameter = -1715,
    filterBadParameters = -30100,
    filterBadMode = -30101,
    errPlugInHostInsufficient = -30900,
    errPlugInPropertyUndefined = -30901,
    errReportString = -30904,
};

enum : int16_t {
    plugInDialogDontDisplay = 0,
    plugInDialogDisplay = 1,
    plugInDialogSilent = 2,
};

enum : int16_t {
    plugInDialogOptional = 0,
    plugInDialogRequired = 1,
    plugInDialogNone = 2,
};

enum : int16_t {
    plugInWantsEdgeReplication = -1,
    plugInDoesNotWantPadding = -2,
    plugInWantsErrorOnBoundsException = -3,
};

enum : int16_t {
    kCurrentHandleProcsVersion = 1,
    kCurrentHandleProcsCount = 8,
    kCurrentDescriptorParametersVersion = 0,
    kCurrentReadDescriptorProcsVersion = 0,
    kCurrentReadDescriptorProcsCount = 18,
    kCurrentWriteDescriptorProcsVersion = 0,
    kCurrentWriteDescriptorProcsCount = 16,
};

// Four-character codes: the first character in the high byte.
constexpr uint32_t FourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

constexpr uint32_t typeInteger = FourCC("long");
constexpr uint32_t typeFloat = FourCC("doub");
constexpr uint32_t typeUnitFloat = FourCC("UntF");
constexpr uint32_t typeBoolean = FourCC("bool");
constexpr uint32_t typeChar = FourCC("TEXT");
constexpr uint32_t typeAlias = FourCC("alis");
constexpr uint32_t typeEnumerated = FourCC("enum");
constexpr uint32_t typeType = FourCC("type");
constexpr uint32_t typeObject = FourCC("Objc");
constexpr uint32_t typeNull = FourCC("null");
constexpr uint32_t PIPhotoshopSignature = FourCC("8BIM");
constexpr uint32_t PIFilterKind = FourCC("8BFM");
constexpr uint32_t PIKindProperty = FourCC("kind");
constexpr uint32_t PIWin32X86CodeProperty = FourCC("wx86");
constexpr uint32_t PIWin64X86CodeProperty = FourCC("8664");

// The data address held in a handle's first word.
inline void* HandleData(Handle h) { return *reinterpret_cast<void**>(h); }
