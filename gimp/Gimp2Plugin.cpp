// The GIMP 2.10 plug-in: what is GIMP 2's own (the procedure's registration
// and arguments, run modes, last values, drawables by id, the drawable
// preview, the shadow buffer and its undo). The work on the pixels and the
// dialog are version-neutral (DrawableHalftone, HalftoneDialog).
#include <glib/gi18n-lib.h>
#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <string>
#include <vector>

#include "gegl/SettingsFields.h"
#include "gimp/DrawableHalftone.h"
#include "gimp/HalftoneDialog.h"
#include "gimp/ProcedureArguments.h"

namespace {
constexpr char kProcedure[] = "plug-in-dotwise-halftone";
constexpr char kProgram[] = "dotwise-halftone";
constexpr int kLeadingArguments = 3;  // run mode, image, drawable

std::vector<GimpParamDef> ProcedureParameters() {
    std::vector<GimpParamDef> parameters = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
    };
    for (const ProcedureArgument& argument : SettingsArguments())
        parameters.push_back({argument.isFloat ? GIMP_PDB_FLOAT : GIMP_PDB_INT32,
                              const_cast<gchar*>(argument.name.c_str()),
                              const_cast<gchar*>(argument.description.c_str())});
    return parameters;
}

void Query() {
    const std::vector<GimpParamDef> parameters = ProcedureParameters();
    gimp_plugin_domain_register(GETTEXT_PACKAGE, DOTWISE_LOCALE_DIR);
    gimp_install_procedure(
        kProcedure, N_("Convert to halftone"),
        "Replaces each colour channel by a screen of dots whose size follows the tone: round dots on a rotated "
        "lattice (dot1) or threshold tiles (dot2), at a ruling read against the image's resolution, an angle per "
        "channel, an origin offset and a cell enlargement, with optional anti-aliasing, inversion and tone "
        "correction. The screen is anchored at the image's top-left corner, so a selection gets the dots of the "
        "whole image. The same pixels as the dotwise program gives.",
        "Velmar", "Velmar", "2025", N_("Dotwise _Halftone..."), "RGB*, GRAY*", GIMP_PLUGIN, gint(parameters.size()),
        0, parameters.data(), nullptr);
    gimp_plugin_menu_register(kProcedure, "<Image>/Filters/Distorts");
}

double ImageResolution(gint32 image) {
    gdouble x = kDefaultResolution, y = 0.0;
    gimp_image_get_resolution(image, &x, &y);
    return x;
}

// The settings the last interactive run kept (an earlier version kept the
// block alone), at this image's resolution; the defaults when none were.
HalftoneSettings LastSettings(gint32 image) {
    HalftoneSettings kept = DefaultHalftoneSettings();
    const gint size = gimp_get_data_size(kProcedure);
    if (size == sizeof(HalftoneSettings)) {
        gimp_get_data(kProcedure, &kept);
    } else if (size == sizeof(FilterParameters)) {
        FilterParameters block;
        gimp_get_data(kProcedure, &block);
        kept = SettingsFromBlock(block, kDefaultResolution);
    }
    kept.resolution = ImageResolution(image);
    if (SettingsProblem(kept).empty()) return kept;
    HalftoneSettings defaults = DefaultHalftoneSettings();
    defaults.resolution = kept.resolution;
    return defaults;
}

bool SettingsFromParameters(gint count, const GimpParam* parameters, gint32 image, HalftoneSettings* settings,
                            std::string* problem) {
    const size_t expected = kLeadingArguments + SettingsArguments().size();
    if (count != gint(expected)) {
        *problem = std::string(kProcedure) + " takes " + std::to_string(expected) + " arguments, not " +
                   std::to_string(count);
        return false;
    }
    std::vector<double> values;
    for (size_t i = kLeadingArguments; i < expected; ++i)
        values.push_back(parameters[i].type == GIMP_PDB_FLOAT ? parameters[i].data.d_float : parameters[i].data.d_int32);
    return SettingsFromArguments(values, ImageResolution(image), settings, problem);
}

// The drawable as the neutral code sees it; false when its selection leaves
// nothing of it.
bool TargetOf(gint32 drawable, FilterTarget* target) {
    gint x, y, width, height;
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height)) return false;
    gint offsetX = 0, offsetY = 0;
    gimp_drawable_offsets(drawable, &offsetX, &offsetY);
    *target = FilterTarget{gimp_drawable_get_buffer(drawable), gimp_drawable_get_format(drawable),
                           gimp_drawable_width(drawable), gimp_drawable_height(drawable),
                           GeglRectangle{x, y, width, height}, offsetX, offsetY};
    return true;
}

// The run over the drawable's selection, as one step of its undo history.
HalftoneResult Apply(gint32 drawable, const FilterTarget& target, const HalftoneSettings& settings) {
    gimp_progress_init(_("Dotwise halftone"));
    HalftoneControl control;
    control.progress = [](double done) { gimp_progress_update(done); };
    GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
    const HalftoneResult result = HalftoneArea(target, settings, shadow, control);
    g_object_unref(shadow);
    if (result == HalftoneResult::Done) {
        gimp_drawable_merge_shadow(drawable, TRUE);
        gimp_drawable_update(drawable, target.area.x, target.area.y, target.area.width, target.area.height);
    }
    gimp_progress_update(1.0);
    return result;
}

void Run(const gchar*, gint count, const GimpParam* parameters, gint* returnCount, GimpParam** returned) {
    static GimpParam values[2];
    static std::string message;
    *returnCount = 1;
    *returned = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    const auto fail = [&](GimpPDBStatusType status, const std::string& why) {
        message = why;
        values[0].data.d_status = status;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = const_cast<gchar*>(message.c_str());
        *returnCount = 2;
    };
    if (count < kLeadingArguments) return fail(GIMP_PDB_CALLING_ERROR, "no run mode, image and drawable");

    const auto mode = GimpRunMode(parameters[0].data.d_int32);
    const gint32 image = parameters[1].data.d_image;
    const gint32 drawable = parameters[2].data.d_drawable;
    bindtextdomain(GETTEXT_PACKAGE, DOTWISE_LOCALE_DIR);
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    gegl_init(nullptr, nullptr);

    HalftoneSettings settings = LastSettings(image);
    std::string problem;
    if (mode == GIMP_RUN_NONINTERACTIVE && !SettingsFromParameters(count, parameters, image, &settings, &problem))
        return fail(GIMP_PDB_CALLING_ERROR, problem);
    FilterTarget target;
    if (!TargetOf(drawable, &target)) return;  // an empty selection: nothing to do
    if (mode == GIMP_RUN_INTERACTIVE) {
        gimp_ui_init(kProgram, FALSE);
        // GIMP 2's previews take their size from the theme: as tall as the
        // settings beside them.
        gtk_rc_parse_string("style \"dotwise-preview\" { GimpPreview::size = 420 }\n"
                            "widget \"*.dotwise-preview\" style \"dotwise-preview\"");
        GtkWidget* preview = gimp_drawable_preview_new_from_drawable_id(drawable);
        gtk_widget_set_name(preview, "dotwise-preview");
        if (!RunHalftoneDialog(preview, target, &settings)) {
            g_object_unref(target.source);
            values[0].data.d_status = GIMP_PDB_CANCEL;
            return;
        }
        gimp_set_data(kProcedure, &settings, sizeof(HalftoneSettings));
    }
    const HalftoneResult result = Apply(drawable, target, settings);
    g_object_unref(target.source);
    if (result != HalftoneResult::Done) return fail(GIMP_PDB_EXECUTION_ERROR, HalftoneResultText(result));
    if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
}

const GimpPlugInInfo kPlugInInfo = {nullptr, nullptr, Query, Run};
}  // namespace

int main(int argc, char** argv) { return gimp_main(&kPlugInInfo, argc, argv); }
