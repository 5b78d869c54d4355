#include "host/ScriptingParameters.h"

#include "core/FilterParameters.h"
#include "host/Handles.h"

namespace {
constexpr uint32_t kScreenTypeEnumeration = FourCC("type");

const ParameterInfo* ScriptedParameter(DescriptorKeyID key) {
    for (const ParameterInfo& info : kParameterTable)
        if (info.scriptKind != ScriptKind::None && info.scriptKey == key) return &info;
    return nullptr;
}

// The descriptor is always the host's handle, so only the host's own suite
// can release it. Without a usable suite it is left to the host: the
// emulation's free would release memory the plug-in never allocated.
void ReleaseDescriptor(const HandleProcs* procs, PIDescriptorHandle descriptor) {
    if (descriptor != nullptr && HandleSuiteUsable(procs)) FreeHandle(procs, descriptor);
}

bool ReadProcsPresent(const ReadDescriptorProcs* r) {
    return r->openReadDescriptorProc && r->closeReadDescriptorProc && r->getKeyProc && r->getIntegerProc &&
           r->getFloatProc && r->getUnitFloatProc && r->getBooleanProc && r->getTextProc && r->getAliasProc &&
           r->getEnumeratedProc && r->getClassProc && r->getSimpleReferenceProc && r->getObjectProc &&
           r->getCountProc && r->getStringProc && r->getPinnedIntegerProc && r->getPinnedFloatProc &&
           r->getPinnedUnitFloatProc;
}

bool WriteProcsPresent(const WriteDescriptorProcs* w) {
    return w->openWriteDescriptorProc && w->closeWriteDescriptorProc && w->putIntegerProc && w->putBooleanProc &&
           w->putEnumeratedProc;
}

// Reads the value of the key just listed into its field. A get that fails
// leaves the field as it was.
void ReadValue(const ReadDescriptorProcs* procs, PIReadDescriptor token, const ParameterInfo& info,
               int16_t& field) {
    switch (info.scriptKind) {
        case ScriptKind::Enumerated: {
            DescriptorEnumID value = kScreenTypeEnumerators[field == 1 ? 1 : 0];
            procs->getEnumeratedProc(token, &value);
            field = FieldFromScriptValue(info, int32_t(value));
            break;
        }
        case ScriptKind::Integer: {
            int32_t value = field;
            procs->getIntegerProc(token, &value);
            field = FieldFromScriptValue(info, value);
            break;
        }
        case ScriptKind::Boolean: {
            Boolean value = Boolean(field != 0);
            procs->getBooleanProc(token, &value);
            field = FieldFromScriptValue(info, value);
            break;
        }
        case ScriptKind::None: break;
    }
}
}  // namespace

bool DescriptorSuitesUsable(const PIDescriptorParameters* parameters) {
    if (parameters == nullptr || parameters->descriptorParametersVersion != 0) return false;
    const ReadDescriptorProcs* read = parameters->readDescriptorProcs;
    const WriteDescriptorProcs* write = parameters->writeDescriptorProcs;
    if (read == nullptr || write == nullptr) return false;
    return read->readDescriptorProcsVersion == 0 && uint16_t(read->numReadDescriptorProcs) >= 18 &&
           write->writeDescriptorProcsVersion == 0 && uint16_t(write->numWriteDescriptorProcs) >= 16 &&
           ReadProcsPresent(read);
}

void ReadScriptParameters(InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    PIDescriptorParameters* descriptor = record->descriptorParameters;
    if (!DescriptorSuitesUsable(descriptor)) return;
    const ReadDescriptorProcs* procs = descriptor->readDescriptorProcs;

    // The scripted keys in table order, then the terminator.
    DescriptorKeyID keys[kParameterCount + 1] = {};
    int count = 0;
    for (const ParameterInfo& info : kParameterTable)
        if (info.scriptKind != ScriptKind::None) keys[count++] = info.scriptKey;

    // A host handle without its block has nowhere to play back into.
    FilterParameters* block = Parameters(instance);
    PIReadDescriptor token =
        block != nullptr ? procs->openReadDescriptorProc(descriptor->descriptor, keys) : nullptr;
    if (token != nullptr) {
        DescriptorKeyID key = 0;
        DescriptorTypeID type = 0;
        int32_t flags = 0;
        while (procs->getKeyProc(token, &key, &type, &flags)) {
            if (const ParameterInfo* info = ScriptedParameter(key))
                ReadValue(procs, token, *info, ParameterField(*block, *info));
        }
        const OSErr closed = procs->closeReadDescriptorProc(token);
        if (closed != noErr && closed != errMissingParameter) SetResult(instance, closed);
        ReleaseDescriptor(record->handleProcs, descriptor->descriptor);
        descriptor->descriptor = nullptr;
    }
    // The host's word on the dialog holds whether or not anything was read.
    instance->showDialog = descriptor->playInfo == plugInDialogDisplay ? 1 : 0;
}

void WriteScriptParameters(InstanceData* instance) {
    FilterRecord* record = instance->filterRecord;
    PIDescriptorParameters* descriptor = record->descriptorParameters;
    if (!DescriptorSuitesUsable(descriptor) || record->parameters == nullptr ||
        HandleData(record->parameters) == nullptr)
        return;
    const WriteDescriptorProcs* procs = descriptor->writeDescriptorProcs;
    // The suite's test counts the write procs only; the ones called must be there.
    if (!WriteProcsPresent(procs)) return;
    PIWriteDescriptor token = procs->openWriteDescriptorProc();
    if (token == nullptr) return;

    const FilterParameters* block = Parameters(instance);
    for (const ParameterInfo& info : kParameterTable) {
        const int16_t value = ParameterField(*block, info);
        switch (info.scriptKind) {
            case ScriptKind::Enumerated:
                procs->putEnumeratedProc(token, info.scriptKey, kScreenTypeEnumeration,
                                         kScreenTypeEnumerators[value == 1 ? 1 : 0]);
                break;
            case ScriptKind::Integer: procs->putIntegerProc(token, info.scriptKey, int32_t(value)); break;
            case ScriptKind::Boolean: procs->putBooleanProc(token, info.scriptKey, Boolean(value & 0xFF)); break;
            case ScriptKind::None: break;
        }
    }

    ReleaseDescriptor(record->handleProcs, descriptor->descriptor);
    PIDescriptorHandle recorded = nullptr;
    procs->closeWriteDescriptorProc(token, &recorded);
    descriptor->descriptor = recorded;
    descriptor->recordInfo = plugInDialogOptional;
}
