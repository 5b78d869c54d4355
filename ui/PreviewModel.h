// The dialog's preview, apart from its windows: zoom, the visible region,
// panning, the preview buffers, the whole-image request and the composition
// of what the pane shows. Portable, so it is tested without a window system.
#pragma once

#include <cstdint>

#include "core/Instance.h"

// The lowest zoom level (1200 %) and the highest: the first level at which
// the whole image fits the pane (PW * z and PH * z at least the image's
// width and height), 1 when it fits at 100 %; never beyond the largest z that
// keeps the visible region below 32768 pixels in both directions.
constexpr int16_t kMinZoomLevel = -10;
int16_t MaxZoomLevel(const InstanceData* instance);

// Image pixels per preview pixel: z for a level z above 0, 1 / (2 - z) else.
double ZoomFactor(const InstanceData* instance);

// The zoom label's number: 100 / f rounded half away from zero.
int ZoomPercent(const InstanceData* instance);

// The rectangle of the image (image coordinates) that the pane shows.
void ComputePreviewRegion(const InstanceData* instance, Rect* region);

// Moves the preview centre by a drag of dx, dy pane pixels.
void PanPreview(InstanceData* instance, int32_t dx, int32_t dy);

// Allocates the buffers that are not allocated yet; false when any of them
// cannot be had (the others stay allocated and are freed with the rest).
// The pixels and the mask start at 0, the transparency opaque (255).
bool AllocPreviewBuffers(InstanceData* instance);
void FreePreviewBuffers(InstanceData* instance);
// True when every buffer the image calls for is there, so the pane can be
// composed and painted.
bool PreviewBuffersReady(const InstanceData* instance);

// Asks the host for the whole image (with the transparency plane first where
// there is one), centres the view on the filter rectangle at 100 %. The
// result slot holds the last advanceState's result (-128 without one).
void InitPreview(InstanceData* instance);

// Fills previewPixels and previewMask with the unfiltered region (fullPass
// false) or, after rendering the visible part of the filter rectangle, the
// halftoned one. A render that stops leaves its result in the result slot
// and the unfiltered region in the buffers. Without all buffers it does
// nothing; without the host's whole input it leaves them all 0 (an empty
// pane), without its whole output it composes the unfiltered region.
void ComposePreview(InstanceData* instance, bool fullPass);

// Bytes per preview pixel: one per colour plane, plus the transparency byte.
int PreviewPixelBytes(const InstanceData* instance);
