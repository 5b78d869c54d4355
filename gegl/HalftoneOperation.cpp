// The GEGL operation "dotwise:halftone": a filter whose properties are the
// settings fields, declared once each from the parameter table with their
// range, default and slider hints. It asks for the whole input, so that the
// dot lattice and the tone windows are the whole image's whatever region is
// asked for, and renders it in one go on the engine's own threads.
#include <gegl-plugin.h>

#include <mutex>
#include <vector>

#include "gegl/HalftoneEngine.h"
#include "gegl/SettingsFields.h"
#include "gegl/WorkingFormat.h"

namespace {
struct HalftoneOperation {
    GeglOperationFilter parent;
    // Set by GObject's property calls, read once at the start of a render.
    GMutex lock;
    HalftoneSettings settings;
};
struct HalftoneOperationClass {
    GeglOperationFilterClass parent;
};

GType operationType = 0;
gpointer parentClass = nullptr;
// The enumerations of the choice fields, by field, and their values, which
// GLib keeps pointing to.
std::vector<GType> choiceEnums;
std::vector<std::vector<GEnumValue>> choiceValues;

HalftoneOperation* AsHalftone(gpointer object) { return reinterpret_cast<HalftoneOperation*>(object); }

// Property ids are the fields' positions, from 1.
const SettingsField& FieldOf(guint id) { return SettingsFields()[id - 1]; }

GParamSpec* PropertyFor(size_t index) {
    const SettingsField& field = SettingsFields()[index];
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT);
    const char* name = field.name.c_str();
    const char* label = field.label.c_str();
    const char* blurb = field.description.c_str();
    switch (field.kind) {
        case FieldKind::Choice:
            return g_param_spec_enum(name, label, blurb, choiceEnums[index], int(field.defaultValue), flags);
        case FieldKind::Switch: return g_param_spec_boolean(name, label, blurb, field.defaultValue != 0, flags);
        case FieldKind::Integer: {
            GParamSpec* property = gegl_param_spec_int(name, label, blurb, int(field.minimum), int(field.maximum),
                                                       int(field.defaultValue), int(field.sliderMinimum),
                                                       int(field.sliderMaximum), 1.0, flags);
            gegl_param_spec_int_set_steps(GEGL_PARAM_SPEC_INT(property), field.smallStep, field.bigStep);
            return property;
        }
        case FieldKind::Decimal: {
            GParamSpec* property = gegl_param_spec_double(name, label, blurb, field.minimum, field.maximum,
                                                          field.defaultValue, field.sliderMinimum, field.sliderMaximum,
                                                          1.0, flags);
            gegl_param_spec_double_set_steps(GEGL_PARAM_SPEC_DOUBLE(property), field.smallStep, field.bigStep);
            gegl_param_spec_double_set_digits(GEGL_PARAM_SPEC_DOUBLE(property), field.digits);
            if (field.isAngle) gegl_param_spec_set_property_key(property, "unit", "degree");
            return property;
        }
    }
    return nullptr;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    if (id == 0 || id > SettingsFields().size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    const SettingsField& field = FieldOf(id);
    double number = 0.0;
    switch (field.kind) {
        case FieldKind::Choice: number = g_value_get_enum(value); break;
        case FieldKind::Switch: number = g_value_get_boolean(value) ? 1 : 0; break;
        case FieldKind::Integer: number = g_value_get_int(value); break;
        case FieldKind::Decimal: number = g_value_get_double(value); break;
    }
    HalftoneOperation* self = AsHalftone(object);
    g_mutex_lock(&self->lock);
    SetFieldValue(&self->settings, field, number);
    g_mutex_unlock(&self->lock);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    if (id == 0 || id > SettingsFields().size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    HalftoneOperation* self = AsHalftone(object);
    g_mutex_lock(&self->lock);
    const double number = FieldValue(self->settings, FieldOf(id));
    g_mutex_unlock(&self->lock);
    switch (FieldOf(id).kind) {
        case FieldKind::Choice: g_value_set_enum(value, int(number)); break;
        case FieldKind::Switch: g_value_set_boolean(value, number != 0); break;
        case FieldKind::Integer: g_value_set_int(value, int(number)); break;
        case FieldKind::Decimal: g_value_set_double(value, number); break;
    }
}

void Finalize(GObject* object) {
    g_mutex_clear(&AsHalftone(object)->lock);
    G_OBJECT_CLASS(parentClass)->finalize(object);
}

void Prepare(GeglOperation* operation) {
    const Babl* format = WorkingFormatFor(gegl_operation_get_source_format(operation, "input")).format;
    gegl_operation_set_format(operation, "input", format);
    gegl_operation_set_format(operation, "output", format);
}

// The whole input, wherever it is asked for; an endless one (a colour
// without a crop), only what is asked.
GeglRectangle WholeInput(GeglOperation* operation, const GeglRectangle* fallback) {
    const GeglRectangle* whole = gegl_operation_source_get_bounding_box(operation, "input");
    return whole != nullptr && !gegl_rectangle_is_infinite_plane(whole) ? *whole : *fallback;
}

GeglRectangle RequiredForOutput(GeglOperation* operation, const gchar*, const GeglRectangle* roi) {
    return WholeInput(operation, roi);
}

GeglRectangle CachedRegion(GeglOperation* operation, const GeglRectangle* roi) { return WholeInput(operation, roi); }

GeglRectangle InvalidatedByChange(GeglOperation* operation, const gchar*, const GeglRectangle* roi) {
    return WholeInput(operation, roi);
}

gboolean Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* output, const GeglRectangle* roi, gint) {
    HalftoneOperation* self = AsHalftone(operation);
    g_mutex_lock(&self->lock);
    const HalftoneSettings settings = self->settings;
    g_mutex_unlock(&self->lock);

    const GeglRectangle area = WholeInput(operation, roi);
    GeglRectangle written;
    if (!gegl_rectangle_intersect(&written, &area, roi)) return TRUE;
    const WorkingFormat working = WorkingFormatFor(gegl_operation_get_format(operation, "output"));
    const size_t pixelBytes = size_t(babl_format_get_bytes_per_pixel(working.format));
    const size_t rowBytes = size_t(area.width) * pixelBytes;
    auto* pixels = static_cast<guchar*>(g_try_malloc(rowBytes * size_t(area.height)));
    HalftoneResult result = HalftoneResult::OutOfMemory;
    if (pixels != nullptr) {
        gegl_buffer_get(input, &area, 1.0, working.format, pixels, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
        HalftoneControl control;
        control.progress = [operation](double done) {
            gegl_operation_progress(operation, done, const_cast<gchar*>(""));
        };
        result = HalftoneInPlace(settings, BufferInFormat(working, pixels, area, area.x, area.y), control);
    }
    if (result == HalftoneResult::Done) {
        const guchar* first = pixels + size_t(written.y - area.y) * rowBytes + size_t(written.x - area.x) * pixelBytes;
        gegl_buffer_set(output, &written, 0, working.format, first, gint(rowBytes));
    } else {
        // The image goes on unscreened, as an operation that cannot run passes it.
        g_warning("dotwise:halftone: %s; the image is passed on unchanged", HalftoneResultText(result));
        gegl_buffer_copy(input, &written, GEGL_ABYSS_NONE, output, &written);
    }
    g_free(pixels);
    return TRUE;
}

void ClassInit(gpointer klass, gpointer) {
    parentClass = g_type_class_peek_parent(klass);
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    const std::vector<SettingsField>& fields = SettingsFields();
    for (size_t i = 0; i < fields.size(); ++i)
        g_object_class_install_property(objectClass, guint(i + 1), PropertyFor(i));

    GeglOperationClass* operationClass = GEGL_OPERATION_CLASS(klass);
    operationClass->prepare = Prepare;
    operationClass->get_required_for_output = RequiredForOutput;
    operationClass->get_cached_region = CachedRegion;
    operationClass->get_invalidated_by_change = InvalidatedByChange;
    // One render of the whole input, which the engine spreads over its threads.
    operationClass->threaded = FALSE;
    GEGL_OPERATION_FILTER_CLASS(klass)->process = Process;
    gegl_operation_class_set_keys(
        operationClass, "name", "dotwise:halftone", "title", "Dotwise Halftone", "categories", "distort",
        // The screen is anchored at the image's corner.
        "position-dependent", "true",
        "description",
        "Convert to halftone: each colour channel becomes a screen of dots whose size follows the tone, at a ruling, "
        "an angle per channel, an origin offset and a cell enlargement, the same pixels as the dotwise program",
        nullptr);
}

void ClassFinalize(gpointer, gpointer) {}

void InstanceInit(GTypeInstance* instance, gpointer) {
    HalftoneOperation* self = AsHalftone(instance);
    g_mutex_init(&self->lock);
    self->settings = DefaultHalftoneSettings();
}
}  // namespace

extern "C" {
G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule*) {
    static const GeglModuleInfo info = {GEGL_MODULE_ABI_VERSION};
    return &info;
}

G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module) {
    const std::vector<SettingsField>& fields = SettingsFields();
    choiceEnums.assign(fields.size(), 0);
    choiceValues.assign(fields.size(), {});
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].kind != FieldKind::Choice) continue;
        for (const FieldChoice& choice : fields[i].choices)
            choiceValues[i].push_back(GEnumValue{choice.value, choice.title.c_str(), choice.name.c_str()});
        choiceValues[i].push_back(GEnumValue{0, nullptr, nullptr});
        const char* typeName = fields[i].slot == FieldSlot::Shape ? "DotwiseDotShape" : "DotwiseScreenType";
        choiceEnums[i] = g_type_module_register_enum(module, typeName, choiceValues[i].data());
    }
    const GTypeInfo info = {sizeof(HalftoneOperationClass), nullptr, nullptr, ClassInit, ClassFinalize, nullptr,
                            sizeof(HalftoneOperation), 0, InstanceInit, nullptr};
    operationType = g_type_module_register_type(module, GEGL_TYPE_OPERATION_FILTER, "DotwiseHalftone", &info,
                                                GTypeFlags(0));
    return operationType != 0;
}
}
