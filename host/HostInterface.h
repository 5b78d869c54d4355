// Declarations of the Photoshop-compatible filter plug-in interface, as far as
// Dotwise uses it. Written for this project from the interface's published
// layout; host/HostInterfaceLayout.cpp checks every offset against the
// Windows layouts on 32 and 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/FilterRecord.h"

extern "C" {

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

