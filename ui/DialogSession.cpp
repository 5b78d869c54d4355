#include "ui/DialogSession.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "ui/PreviewModel.h"

namespace {
std::mutex claimLock;
bool claimed = false;
std::thread::id holder;
}  // namespace

void OpenDialogSession(DialogSession* session, InstanceData* instance) {
    std::memcpy(&session->savedParameters, Parameters(instance), sizeof session->savedParameters);
    session->instance = instance;
    session->open = true;
}

void CloseDialogSession(DialogSession* session, bool confirmed) {
    InstanceData* instance = session->instance;
    session->open = false;
    if (confirmed) {
        SetResult(instance, noErr);
    } else {
        SetResult(instance, userCanceledErr);
        std::memcpy(Parameters(instance), &session->savedParameters, sizeof session->savedParameters);
    }
    FreePreviewBuffers(instance);
}

int16_t* EditableField(const DialogSession* session, const ParameterInfo& info) {
    if (!session->open) return nullptr;
    return &ParameterField(*Parameters(session->instance), info);
}

DialogClaim ClaimDialog() {
    std::lock_guard<std::mutex> hold(claimLock);
    if (!claimed) {
        claimed = true;
        holder = std::this_thread::get_id();
        return DialogClaim::Claimed;
    }
    return holder == std::this_thread::get_id() ? DialogClaim::HeldByThisThread : DialogClaim::HeldByAnotherThread;
}

void ReleaseDialog() {
    std::lock_guard<std::mutex> hold(claimLock);
    claimed = false;
}
