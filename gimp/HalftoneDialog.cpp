#include "gimp/HalftoneDialog.h"

#include <glib/gi18n-lib.h>
#include <libgimpwidgets/gimpwidgets.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gegl/SettingsFields.h"
#include "gegl/WorkingFormat.h"

namespace {
constexpr int kResponseReset = 1;

// The groups of the plug-in's dialog, by the settings fields they hold, in
// order; true tone joins the tone.
struct Group {
    const char* title;
    std::vector<const char*> fields;
};
const Group kGroups[] = {
    {N_("Dots"), {"shape", "shape-ratio"}},
    {N_("Options"), {"lines", "angle1", "angle2", "angle3", "angle4", "offset-x", "offset-y"}},
    {N_("Anti-aliasing"), {"antialias", "aa-quality"}},
    {N_("Tone"), {"scale", "density", "invert", "accurate-density", "true-tone"}},
};

struct Control {
    const SettingsField* field;
    GtkAdjustment* adjustment;     // sliders: the number field's, over the whole range
    GtkAdjustment* sliderRange;    // the slider's, where it shows less of the range; else null
    bool syncing;                  // while one of the two follows the other
    GtkWidget* toggle;             // check boxes
    GtkWidget* choices;            // a choice's list
    std::vector<GtkWidget*> parts; // what is made sensitive or not together
};

struct Dialog {
    HalftoneSettings settings;
    GtkSizeGroup* labels;  // one column of labels, and one of number fields, over every group
    GtkSizeGroup* numbers;
    const FilterTarget* target;
    GimpPreview* preview;
    int colourChannels;
    GtkWidget* typeButtons[2];
    std::vector<Control> controls;
    bool updating;  // while the controls are set from the settings
};

const SettingsField* FieldNamed(const char* name) {
    for (const SettingsField& field : SettingsFields())
        if (field.name == name) return &field;
    return nullptr;
}

Control* ControlFor(Dialog* dialog, const char* name) {
    for (Control& control : dialog->controls)
        if (control.field->name == name) return &control;
    return nullptr;
}

void SetSensitive(Control* control, bool sensitive) {
    for (GtkWidget* part : control->parts) gtk_widget_set_sensitive(part, sensitive);
}

// As the plug-in's dialog: the quality with anti-aliasing only, the exact
// cell vectors for round dots only; and here the angles of the planes the
// drawable has.
void UpdateSensitivity(Dialog* dialog) {
    const FilterParameters& p = dialog->settings.parameters;
    SetSensitive(ControlFor(dialog, "aa-quality"), p.antialias != 0);
    SetSensitive(ControlFor(dialog, "accurate-density"), p.type == 0);
    SetSensitive(ControlFor(dialog, "shape"), p.type == 0);
    SetSensitive(ControlFor(dialog, "shape-ratio"), p.type == 0 && dialog->settings.shape == DotShape::Ellipse);
    const char* const angles[] = {"angle2", "angle3", "angle4"};
    for (int plane = 1; plane < 4; ++plane)
        SetSensitive(ControlFor(dialog, angles[plane - 1]), plane < dialog->colourChannels);
}

void SettingsChanged(Dialog* dialog) {
    UpdateSensitivity(dialog);
    gimp_preview_invalidate(dialog->preview);
}

void OnSliderChanged(GtkAdjustment* adjustment, Control* control) {
    Dialog* dialog = static_cast<Dialog*>(g_object_get_data(G_OBJECT(adjustment), "dotwise-dialog"));
    if (control->sliderRange != nullptr && !control->syncing) {
        control->syncing = true;
        gtk_adjustment_set_value(control->sliderRange, gtk_adjustment_get_value(adjustment));
        control->syncing = false;
    }
    if (dialog->updating) return;
    const double value = gtk_adjustment_get_value(adjustment);
    SetFieldValue(&dialog->settings, *control->field,
                  control->field->kind == FieldKind::Decimal ? value : double(std::lround(value)));
    SettingsChanged(dialog);
}

// The slider moved: the number field follows, and the settings with it.
void OnSliderMoved(GtkAdjustment* range, Control* control) {
    if (control->syncing) return;
    control->syncing = true;
    gtk_adjustment_set_value(control->adjustment, gtk_adjustment_get_value(range));
    control->syncing = false;
}

void OnToggled(GtkToggleButton* button, Control* control) {
    Dialog* dialog = static_cast<Dialog*>(g_object_get_data(G_OBJECT(button), "dotwise-dialog"));
    if (dialog->updating) return;
    SetFieldValue(&dialog->settings, *control->field, gtk_toggle_button_get_active(button) ? 1 : 0);
    SettingsChanged(dialog);
}

void OnChoiceChanged(GtkComboBox* list, Control* control) {
    Dialog* dialog = static_cast<Dialog*>(g_object_get_data(G_OBJECT(list), "dotwise-dialog"));
    const gint active = gtk_combo_box_get_active(list);
    if (dialog->updating || active < 0) return;
    SetFieldValue(&dialog->settings, *control->field, control->field->choices[size_t(active)].value);
    SettingsChanged(dialog);
}

void OnTypeToggled(GtkToggleButton* button, Dialog* dialog) {
    if (dialog->updating || !gtk_toggle_button_get_active(button)) return;
    dialog->settings.parameters.type = button == GTK_TOGGLE_BUTTON(dialog->typeButtons[0]) ? 0 : 1;
    SettingsChanged(dialog);
}

// Every control from the settings, without a preview for each.
void ShowSettings(Dialog* dialog) {
    dialog->updating = true;
    const FilterParameters& p = dialog->settings.parameters;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dialog->typeButtons[p.type == 1 ? 1 : 0]), TRUE);
    for (Control& control : dialog->controls) {
        const double value = FieldValue(dialog->settings, *control.field);
        if (control.adjustment != nullptr) gtk_adjustment_set_value(control.adjustment, value);
        if (control.toggle != nullptr) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control.toggle), value != 0);
        if (control.choices != nullptr) gtk_combo_box_set_active(GTK_COMBO_BOX(control.choices), gint(value));
    }
    dialog->updating = false;
    SettingsChanged(dialog);
}

void OnPreviewInvalidated(GimpPreview* preview, Dialog* dialog) {
    GeglRectangle visible;
    gimp_preview_get_position(preview, &visible.x, &visible.y);
    gimp_preview_get_size(preview, &visible.width, &visible.height);
    const Babl* display = PreviewFormat(dialog->target->format);
    std::vector<guchar> pixels;
    if (PreviewArea(*dialog->target, dialog->settings, visible, display, &pixels, {}) == HalftoneResult::Done)
        gimp_preview_draw_buffer(preview, pixels.data(), visible.width * babl_format_get_bytes_per_pixel(display));
}

GtkWidget* AttachLabel(Dialog* dialog, GtkTable* table, int row, const char* text) {
    GtkWidget* label = gtk_label_new_with_mnemonic(text);
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    gtk_size_group_add_widget(dialog->labels, label);
    gtk_table_attach(table, label, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
    return label;
}

// A label, a slider and a number field; one adjustment, or two where the
// number field takes more than the slider shows (a ruling beyond the
// plug-in's).
void AddSlider(Dialog* dialog, GtkTable* table, int row, Control* control) {
    const SettingsField& field = *control->field;
    GtkWidget* label = AttachLabel(dialog, table, row, _(field.label.c_str()));
    // An angle's field ends at the last value it shows below 180.
    const double numberMaximum = field.isAngle ? field.sliderMaximum : field.maximum;
    control->adjustment = GTK_ADJUSTMENT(gtk_adjustment_new(field.defaultValue, field.minimum, numberMaximum,
                                                            field.smallStep, field.bigStep, 0));
    if (field.sliderMaximum < numberMaximum)
        control->sliderRange = GTK_ADJUSTMENT(gtk_adjustment_new(field.defaultValue, field.sliderMinimum,
                                                                 field.sliderMaximum, field.smallStep, field.bigStep, 0));
    GtkWidget* scale = gtk_hscale_new(control->sliderRange != nullptr ? control->sliderRange : control->adjustment);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    // Dragged, it moves in whole steps as the plug-in's does; decimals are
    // typed. A ratio moves in hundredths.
    gtk_scale_set_digits(GTK_SCALE(scale), field.smallStep < 1.0 ? field.digits : 0);
    gtk_widget_set_size_request(scale, 180, -1);
    GtkWidget* spin = gtk_spin_button_new(control->adjustment, 1.0, guint(field.digits));
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), TRUE);
    gtk_size_group_add_widget(dialog->numbers, spin);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), spin);
    gtk_widget_set_tooltip_text(scale, field.description.c_str());
    gtk_widget_set_tooltip_text(spin, field.description.c_str());
    gtk_table_attach(table, scale, 1, 2, row, row + 1, GtkAttachOptions(GTK_EXPAND | GTK_FILL), GTK_FILL, 0, 0);
    gtk_table_attach(table, spin, 2, 3, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
    control->parts = {label, scale, spin};
    g_object_set_data(G_OBJECT(control->adjustment), "dotwise-dialog", dialog);
    if (control->sliderRange != nullptr)
        g_signal_connect(control->sliderRange, "value-changed", G_CALLBACK(OnSliderMoved), control);
}

void AddCheckBox(Dialog* dialog, GtkTable* table, int row, Control* control) {
    control->toggle = gtk_check_button_new_with_mnemonic(_(control->field->label.c_str()));
    gtk_widget_set_tooltip_text(control->toggle, control->field->description.c_str());
    gtk_table_attach(table, control->toggle, 0, 3, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
    control->parts = {control->toggle};
    g_object_set_data(G_OBJECT(control->toggle), "dotwise-dialog", dialog);
}

// A label and a list of the choice's values.
void AddChoice(Dialog* dialog, GtkTable* table, int row, Control* control) {
    GtkWidget* label = AttachLabel(dialog, table, row, _(control->field->label.c_str()));
    control->choices = gtk_combo_box_text_new();
    for (const FieldChoice& choice : control->field->choices)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(control->choices), _(choice.title.c_str()));
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), control->choices);
    gtk_widget_set_tooltip_text(control->choices, control->field->description.c_str());
    gtk_table_attach(table, control->choices, 1, 3, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
    control->parts = {label, control->choices};
    g_object_set_data(G_OBJECT(control->choices), "dotwise-dialog", dialog);
}

GtkWidget* NewGroup(GtkWidget* box, const char* title, GtkTable** table, int rows) {
    GtkWidget* frame = gimp_frame_new(title);
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
    *table = GTK_TABLE(gtk_table_new(guint(rows), 3, FALSE));
    gtk_table_set_col_spacings(*table, 6);
    gtk_table_set_row_spacings(*table, 2);
    gtk_container_add(GTK_CONTAINER(frame), GTK_WIDGET(*table));
    return frame;
}

GtkWidget* TypeGroup(Dialog* dialog) {
    const SettingsField& type = *FieldNamed("type");
    GtkWidget* frame = gimp_frame_new(_(type.label.c_str()));
    GtkWidget* box = gtk_hbox_new(FALSE, 12);
    GSList* group = nullptr;
    for (const FieldChoice& choice : type.choices) {
        char text[64];
        std::snprintf(text, sizeof text, "%s (%s)", _(choice.title.c_str()), choice.name.c_str());
        GtkWidget*& button = dialog->typeButtons[choice.value];
        button = gtk_radio_button_new_with_label(group, text);
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(button));
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(frame), box);
    return frame;
}

GtkWidget* SettingsColumn(Dialog* dialog) {
    GtkWidget* column = gtk_vbox_new(FALSE, 12);
    gtk_box_pack_start(GTK_BOX(column), TypeGroup(dialog), FALSE, FALSE, 0);
    // Every control first, so that the pointers into the list stay valid.
    for (const Group& group : kGroups)
        for (const char* name : group.fields)
            dialog->controls.push_back(Control{FieldNamed(name), nullptr, nullptr, false, nullptr, nullptr, {}});
    size_t next = 0;
    for (const Group& group : kGroups) {
        const bool options = std::strcmp(group.title, "Options") == 0;
        GtkTable* table = nullptr;
        NewGroup(column, _(group.title), &table, int(group.fields.size()) + (options ? 1 : 0));
        int row = 0;
        if (options) {
            // The resolution the ruling is read against: the image's, shown as the plug-in shows it.
            AttachLabel(dialog, table, row, _("Resolution"));
            char text[64];
            std::snprintf(text, sizeof text, "%.2f dpi", dialog->settings.resolution);
            GtkWidget* value = gtk_label_new(text);
            gtk_misc_set_alignment(GTK_MISC(value), 1.0, 0.5);
            gtk_table_attach(table, value, 1, 3, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
            ++row;
        }
        for (size_t k = 0; k < group.fields.size(); ++k, ++row) {
            Control* control = &dialog->controls[next++];
            if (control->field->kind == FieldKind::Switch) {
                AddCheckBox(dialog, table, row, control);
                g_signal_connect(control->toggle, "toggled", G_CALLBACK(OnToggled), control);
            } else if (control->field->kind == FieldKind::Choice) {
                AddChoice(dialog, table, row, control);
                g_signal_connect(control->choices, "changed", G_CALLBACK(OnChoiceChanged), control);
            } else {
                AddSlider(dialog, table, row, control);
                g_signal_connect(control->adjustment, "value-changed", G_CALLBACK(OnSliderChanged), control);
            }
        }
    }
    for (GtkWidget* button : dialog->typeButtons) g_signal_connect(button, "toggled", G_CALLBACK(OnTypeToggled), dialog);
    return column;
}
}  // namespace

bool RunHalftoneDialog(GtkWidget* preview, const FilterTarget& target, HalftoneSettings* settings) {
    Dialog dialog{};
    dialog.settings = *settings;
    dialog.target = &target;
    dialog.preview = GIMP_PREVIEW(preview);
    dialog.colourChannels = WorkingFormatFor(target.format).colourChannels;
    dialog.labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    dialog.numbers = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);

    GtkWidget* window = gimp_dialog_new(_("Dotwise Halftone"), "dotwise-halftone", nullptr, GtkDialogFlags(0),
                                        nullptr, nullptr, _("_Reset"),
                                        kResponseReset, _("_Cancel"), GTK_RESPONSE_CANCEL, _("_OK"), GTK_RESPONSE_OK,
                                        nullptr);
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(window), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL,
                                             kResponseReset, -1);
    GtkWidget* main = gtk_hbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(main), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(window))), main, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(main), preview, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(main), SettingsColumn(&dialog), FALSE, FALSE, 0);
    g_signal_connect(preview, "invalidated", G_CALLBACK(OnPreviewInvalidated), &dialog);
    ShowSettings(&dialog);
    gtk_widget_show_all(window);
    UpdateSensitivity(&dialog);

    gint response;
    while ((response = gimp_dialog_run(GIMP_DIALOG(window))) == kResponseReset) {
        const double resolution = dialog.settings.resolution;
        dialog.settings = DefaultHalftoneSettings();
        dialog.settings.resolution = resolution;
        ShowSettings(&dialog);
    }
    gtk_widget_destroy(window);
    g_object_unref(dialog.labels);
    g_object_unref(dialog.numbers);
    if (response != GTK_RESPONSE_OK) return false;
    *settings = dialog.settings;
    return true;
}
