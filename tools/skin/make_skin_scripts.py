#!/usr/bin/env python3
"""Writes the product skin's layout scripts (data/Scripts/VexaKT*.txt) from a table of the
instrument's parameters: one control with a caption per parameter a user can reach, laid out in
rows per module on the pages of the main pane.

The table (written by the vexakt-skin-parameters tool) is tab-separated: index, module, short name, long name, type (hex), flags (hex),
minimum, maximum, unit, value names ('|' between them). Run it from the repository root:
    build/tools/skin/vexakt-skin-parameters > parameters.tsv && tools/skin/make_skin_scripts.py parameters.tsv
"""
import sys
from pathlib import Path

EDITOR_W, EDITOR_H = 760, 512
HEADER_H, TABS_H = 56, 20
PAGES_Y = HEADER_H + TABS_H + 2
PAGES_H = EDITOR_H - PAGES_Y
CELL_W, CELL_H, MODULE_TITLE_H = 50, 50, 14
COLUMNS = (EDITOR_W - 10) // CELL_W
# The on-screen keyboard below every page: five octaves and the top C of 19-unit white keys
# (the key images of make_skin_images.cpp), centred at the foot of the pages pane; the pages'
# controls end above it.
KEYBOARD_W, KEYBOARD_H = 36 * 19, 54
KEYBOARD_X, KEYBOARD_Y = (EDITOR_W - KEYBOARD_W) // 2, PAGES_H - KEYBOARD_H - 2
ALL_PAGES_MASK = "3F"
KEY_GRAPHICS = ["key_wp", "key_cp", "key_csp", "key_dp", "key_dsp", "key_ep", "key_fp",
                "key_fsp", "key_gp", "key_gsp", "key_ap", "key_asp", "key_hp"]

PAGES = [
    ("Oscillators", "VexaKT_Osc.txt", ["OSC1", "OSC2"]),
    ("Filter", "VexaKT_Filter.txt", ["VCF1", "VCA1"]),
    ("Modulation", "VexaKT_Mod.txt", ["ENV1", "ENV2", "LFO1", "LFO2", "LFOG"]),
    ("Voice", "VexaKT_Voice.txt", ["VCC", "VMas", "main", "Noise1"]),
    ("Effects", "VexaKT_FX.txt", ["ModFX1", "Delay1", "Rev1"]),
    ("Settings", "VexaKT_Settings.txt", []),
]
# Shown in the header, not on a page.
HEADER_PARAMETERS = {("VMas", "Mast")}


def reachable(row):
    flags, kind = int(row[5], 16), int(row[4], 16) & 0xFF
    return ((flags & 0xC) != 0 or source_selector(row)) and (flags & 0x100) == 0 and kind != 3


# The pages with the plug strip. The modulation page's rows fill it to the keyboard, so its
# LFOs' selectors (which neither the host nor MIDI learn reach) have no socket there.
PLUG_PAGES = {"Oscillators", "Filter", "Voice"}
MODULE_PAGE = {m: title for title, _, modules in PAGES for m in modules}


# A modulation target's source selector on a page with the plugs: a socket their cables reach.
def source_selector(row):
    flags = int(row[5], 16)
    return (flags & 0x10) != 0 and (flags & 0x100100) == 0 and MODULE_PAGE.get(row[1]) in PLUG_PAGES


# The modulation sources' plugs in a strip above the keyboard, on the pages whose sockets they
# reach: one plug per source a selector offers ("none" takes a cable away), named "Wire@" + the
# selector's own value name.
PLUG_PITCH, PLUG_SIZE, PLUG_STRIP_H = 40, 20, 34
PLUG_STRIP_Y = KEYBOARD_Y - PLUG_STRIP_H


# The images of make_skin_images.cpp: name, type, the control type and slots that show them.
# Every image is drawn at twice its use size ("scale" 2).
GRAPHICS = [
    ("KnobBody", "png", [("Knob", 0)]),
    ("KnobRing", "multi", [("Knob", 1)]),
    ("SwitchBody", "png", [("Rotary Switch", 0)]),
    ("SwitchPointer", "multi", [("Rotary Switch", 1)]),
    ("ButtonBack", "png", [("Button On-Off", 0)]),
    ("CableSocket", "png", [("Wire In", 0)]),
    ("CablePlug", "png", [("Wire Out", 0)]),
]
# The output meter's images, given to it by name (a default for every meter would reach meters
# later pages may use at other sizes).
METER_GRAPHICS = [("MeterBack", "png", 0), ("MeterBar", "multi", 1)]
# The ring of knobs whose range lies around zero: the arc starts at the centre.
BIPOLAR_RING = "KnobRingBipolar"


def graphic_lines():
    out = []
    for name, kind, _ in GRAPHICS + [(BIPOLAR_RING, "multi", None)] + [(n, k, None) for n, k, _ in METER_GRAPHICS]:
        out.append(f"GRAPHIC name='{name}' path='0' type='{kind}'")
        out.append(f"GR_PROPERTY graphic='{name}' name='scale' id='0' value='2'")
    out.append("GRAPHIC name='KeyboardBack' path='0' type='png'")
    out.append("GR_PROPERTY graphic='KeyboardBack' name='scale' id='0' value='2'")
    for name in KEY_GRAPHICS:
        out.append(f"GRAPHIC name='{name}' path='0' type='png' filename='Keys/{name}.png'")
        out.append(f"GR_PROPERTY graphic='{name}' name='scale' id='0' value='2'")
    for name, _, uses in GRAPHICS:
        for control_type, slot in uses:
            out.append(f"DEFAULT type='{control_type}' property='graphic' id='{slot}' value='{name}'")
    return out


# Parameters carry no unit text: the formatter of each control follows what the parameter is.
def formatter(row):
    module, short, long_name, kind = row[1], row[2], row[3], int(row[4], 16) & 0xFF
    lo, hi = float(row[6]), float(row[7])
    if kind == 0:  # stepped: the switch's own value names, or Off/On for a plain switch
        return "onoff" if (lo, hi) == (0, 1) else None
    if "dB" in long_name or (module, short) == ("VCF1", "Gain"):
        return "dbval"
    if short == "Mix":
        return "mix"
    if (lo, hi) in ((0, 100), (-100, 100), (0, 200)) and "Rate" not in long_name and not short.startswith("T"):
        return "percent"
    return None


# Captions: the long name, with the words a 50-pixel caption has no room for shortened.
CAPTION_WORDS = [
    ("Modsource", "Source "), ("Pan Mod Src", "Pan Src "), ("Modulation1", "Vol Src 1"), ("SendMod1", "Send Src 1"),
    ("DepthMod Dpt", "Depth Mod"), ("FreqMod Dpt", "Freq Mod"), ("SendDepth", "Send Mod "), ("FilterDepth", "Filter Mod"),
    ("SymmetryDepth", "Symm Mod"), ("WaveDepth", "Wave Mod"), ("ModDepth", " Mod "), ("ModSrc", " Src"), ("ModDpt", " Mod"),
    ("Mod Depth", "Mod "), ("Pan Mod Dpt", "Pan Mod "), ("Src", " Src"),
    ("PitchBend", "Bend"), ("FineTuneCents", "Fine Tune"), ("Voice Stack", "Stack"), ("Resonance", "Reso"),
    ("KeyFollow", "Key Follow"), ("SyncTune", "Sync"), ("Amplitude", "Amount"), ("Modulation", "Mod"),
    ("Diff Feedback", "Diff FB"), ("LowCut Freq", "Low Cut"), ("HiCut Freq", "High Cut"),
    ("Low Boost dB", "Low EQ"), ("High Boost dB", "High EQ"), ("QuadPhase", "Quad Phs"),
    ("Sustain2", "Sustain 2"), ("Active ", "On "), ("Symmetry", "Symm"),
    ("Volume", "Vol"), ("Waveform", "Wave"), ("Vel2", "Vel>"), ("Key2", "Key>"),
]


# The voice mixer has one of each: its captions drop the number, so that neighbours such as
# "Send Src" and "Send Mod" keep a gap between them.
CAPTIONS = {("VCA1", "Pan1"): "Pan", ("VCA1", "PanMS1"): "Pan Src", ("VCA1", "PanMD1"): "Pan Mod",
            ("VCA1", "Vol1"): "Vol", ("VCA1", "ModSrc1"): "Vol Src", ("VCA1", "ModDpt1"): "Vol Mod",
            ("VCA1", "Send1"): "Send", ("VCA1", "SnSrc1"): "Send Src", ("VCA1", "SnDpt1"): "Send Mod"}


def caption(row):
    if (row[1], row[2]) in CAPTIONS:
        return CAPTIONS[(row[1], row[2])]
    text = row[3]
    for old, new in CAPTION_WORDS:
        text = text.replace(old, new)
    text = " ".join(text.split())
    return text if len(text) <= 10 else row[2]


def prop(control, name, value, pid=0):
    return f"PROPERTY control='{control}' name='{name}' id='{pid}' value='{value}'"


def bands(modules, params):
    """The module blocks of a page in bands: a module of more than one row has a band of its
    own; modules of one row share a band while they fit side by side."""
    out = []
    for module in modules:
        rows = [p for p in params if p[1] == module and (p[1], p[2]) not in HEADER_PARAMETERS]
        if not rows:
            continue
        last = out[-1] if out else None
        if last and len(rows) <= COLUMNS and last["single"] and last["used"] + len(rows) <= COLUMNS:
            last["blocks"].append((module, rows, last["used"]))
            last["used"] += len(rows)
            continue
        out.append({"blocks": [(module, rows, 0)], "used": len(rows), "single": len(rows) <= COLUMNS})
    return out


def page_script(title, index, modules, params):
    mask = f"{1 << index:X}"
    out = [f"// {title}"]
    y = 6
    for band in bands(modules, params):
        height = 0
        for module, rows, first in band["blocks"]:
            head = f"{title} {module} Title"
            out.append(f"CONTROL type='StaticText' name='{head}' bounds='{6 + first * CELL_W} {y} {min(200, len(rows) * CELL_W)} {MODULE_TITLE_H - 2}' parent='Pages' layerMask='{mask}'")
            out.append(prop(head, "text", module))
            out.append(prop(head, "FontSize", "10"))
            out.append(prop(head, "FontAlignment", "0"))
            out.append(prop(head, "colour", "vx accent", 1))
            for i, p in enumerate(rows):
                col, row = first + i % COLUMNS, i // COLUMNS
                x, cy = 5 + col * CELL_W, y + MODULE_TITLE_H + row * CELL_H
                name = f"{module} {p[2]}"
                stepped = (int(p[4], 16) & 0xFF) == 0
                if source_selector(p):
                    out.append(f"CONTROL type='Wire In' name='{name}' bounds='{x + 13} {cy + 3} 24 24' parent='Pages' layerMask='{mask}'")
                    out.append(f"PARAMETER control='{name}' port='Wire Param' module='{module}' parameter='{p[2]}'")
                else:
                    kind = "Rotary Switch" if stepped else "Knob"
                    out.append(f"CONTROL type='{kind}' name='{name}' bounds='{x + 10} {cy} 30 30' parent='Pages' layerMask='{mask}'")
                    fmt = formatter(p)
                    valuestring = f" valuestring='{fmt}'" if fmt else ""
                    out.append(f"PARAMETER control='{name}' port='Knob Value' module='{module}' parameter='{p[2]}'{valuestring}")
                if not stepped and float(p[6]) == -float(p[7]) != 0:
                    out.append(prop(name, "graphic", BIPOLAR_RING, 1))
                caption_name = f"{name} Caption"
                out.append(f"CONTROL type='Label' name='{caption_name}' bounds='{x} {cy + 33} {CELL_W} 12' parent='Pages' layerMask='{mask}'")
                out.append(prop(caption_name, "colour", "vx caption", 1))
                out.append(prop(caption_name, "FontSize", "8"))
                out.append(prop(caption_name, "labeltext", caption(p)))
            height = max(height, MODULE_TITLE_H + ((len(rows) + COLUMNS - 1) // COLUMNS) * CELL_H)
        y += height + 4
    if title == "Effects":
        y = effects_grid(out, mask, y, modules)
    if title == "Filter":
        y = modulation_table(out, mask, y)
    if title == "Oscillators":
        y = wave_editors(out, mask, y, modules)
    if len(out) == 1:
        head = f"{title} Title"
        out.append(f"CONTROL type='StaticText' name='{head}' bounds='6 6 300 14' parent='Pages' layerMask='{mask}'")
        out.append(prop(head, "text", title))
        out.append(prop(head, "FontAlignment", "0"))
        out.append(prop(head, "colour", "vx accent", 1))
    if title == "Settings":
        y = midi_table(out, mask)
    limit = PLUG_STRIP_Y if title in PLUG_PAGES else KEYBOARD_Y
    if y > limit:
        sys.exit(f"page {title} needs {y} pixels, {limit} are there above the keyboard")
    return "\n".join(out) + "\n"


def effects_grid(out, mask, y, modules):
    """The effects grid below the effects' knobs, with its rack beside it: the rack has a unit
    per effect module, on a layer named like the module, so the grid shows the active ones."""
    height = KEYBOARD_Y - y - 6
    out.append(f"CONTROL type='Grid' name='FX Grid' bounds='6 {y} 300 {height}' parent='Pages' layerMask='{mask}'")
    out.append("PARAMETER control='FX Grid' port='Grid Structure' module='GridFX' parameter='Grid'")
    for slot, colour in enumerate(["vx page", "vx border", "vx border", "vx accent", "vx caption", "vx header",
                                   "vx border", "vx panel", "vx accent", "vx accent", "vx border", "vx panel"]):
        out.append(prop("FX Grid", "colour", colour, slot))
    out.append(prop("FX Grid", "FontSize", "10"))
    out.append(f"CONTROL type='Rack' name='FX Rack' bounds='316 {y} {EDITOR_W - 322} {height}' parent='Pages' layerMask='{mask}'")
    for slot, colour in enumerate(["vx page", "vx border", "vx border", "vx accent"]):
        out.append(prop("FX Rack", "colour", colour, slot))
    for i, module in enumerate(modules):
        out.append(prop("FX Rack", "layer", module, i))
    for i, module in enumerate(modules):
        unit = f"FX Rack {module}"
        out.append(f"CONTROL type='Pane' name='{unit}' bounds='0 0 {EDITOR_W - 340} 24' parent='FX Rack' layerMask='{1 << i:X}'")
        out.append(prop(unit, "colour", "vx header"))
        out.append(f"CONTROL type='StaticText' name='{unit} Name' bounds='6 5 200 14' parent='{unit}' layerMask='FFFFFFFF'")
        out.append(prop(f"{unit} Name", "text", module))
        out.append(prop(f"{unit} Name", "FontSize", "10"))
        out.append(prop(f"{unit} Name", "FontAlignment", "0"))
        out.append(prop(f"{unit} Name", "colour", "vx caption", 1))
    out.append(prop("FX Grid", "clientRack", "FX Rack", 1))
    return y + height


# The settings page: the preferences list at the top, the MIDI controller assignments below it.
PREFERENCES_Y, PREFERENCES_H = 24, 206
MIDI_TABLE_ROWS = 4
MIDI_TABLE_Y = PREFERENCES_Y + PREFERENCES_H + 8


def wave_editors(out, mask, y, modules):
    """Each oscillator's editor of its 16 waves (points, or the samples in wavetable mode) with
    the strip of its waves below it, side by side below the oscillators' knobs."""
    width = (EDITOR_W - 12 - 10 * (len(modules) - 1)) // len(modules)
    strip_h = 20
    height = PLUG_STRIP_Y - y - 4 - strip_h - 4
    for i, module in enumerate(modules):
        x = 6 + i * (width + 10)
        editor = f"{module} Waves"
        out.append(f"CONTROL type='MultiPoint' name='{editor}' bounds='{x} {y + 2} {width} {height}' parent='Pages' layerMask='{mask}'")
        out.append(f"PARAMETER control='{editor}' port='Curve' module='{module}' parameter='Curve'")
        out.append(f"PARAMETER control='{editor}' port='Wavetables' module='{module}' parameter='WaTb'")
        out.append(f"PARAMETER control='{editor}' port='Mode' module='{module}' parameter='Wave'")
        out += [prop(editor, "colour", colour, slot) for slot, colour in enumerate(
            ["vx header", "vx border", "vx accent", "vx caption", "vx page", "vx accent", "vx border", "vx page"])]
        strip = f"{module} Wave Order"
        out.append(f"CONTROL type='MultiOrder' name='{strip}' bounds='{x} {y + 2 + height + 4} {width} {strip_h}' parent='Pages' layerMask='{mask}'")
        out += [prop(strip, "colour", colour, slot) for slot, colour in enumerate(
            ["vx header", "vx border", "vx accent", "vx caption", "vx caption", "vx accent", "vx border"])]
        out.append(prop(strip, "clientmultipoint", editor, 1))
    return y + 2 + height + 4 + strip_h


def modulation_table(out, mask, y):
    """The table of what one modulation source modulates (the first LFO until the user picks
    another from its menu), with each target's depth; it sizes itself to its rows."""
    head = "Filter Modulation Title"
    out.append(f"CONTROL type='StaticText' name='{head}' bounds='6 {y + 4} 200 14' parent='Pages' layerMask='{mask}'")
    out.append(prop(head, "text", "Modulation"))
    out.append(prop(head, "FontAlignment", "0"))
    out.append(prop(head, "colour", "vx accent", 1))
    name = "Filter Modulation"
    out.append(f"CONTROL type='ModulationTable' name='{name}' bounds='6 {y + 22} {EDITOR_W - 24} 12' parent='Pages' layerMask='{mask}'")
    out += [prop(name, "colour", colour, slot) for slot, colour in enumerate(
        ["vx header", "vx border", "vx caption", "vx page", "vx border",
         "vx border", "vx accent", "vx header", "vx accent",
         "vx accent", "vx accent", "vx header", "vx page", "vx border", "vx accent", "vx accent"])]
    out.append(prop(name, "FontSize", "10"))
    out.append(prop(name, "FontVOffset", "0"))
    for key, value in (("offsetXRowIndex", 30), ("widthParameter", 220), ("maxDisplayedRows", MODULATION_TABLE_ROWS), ("gapYRow", 2),
                       ("headerOffsetY", 16), ("headerFontSize", 9)):
        out.append(prop(name, key, str(value)))
    out.append(prop(name, "watchedModSource", "Lfo1", 1))
    return y + 22 + 12


MODULATION_TABLE_ROWS = 5


def midi_table(out, mask):
    """The table of the MIDI controller assignments, named as the engine addresses its change
    notices; it sizes itself to its rows and toolbar (and its scroll bar beside them)."""
    head = "Settings MIDI Title"
    out.append(f"CONTROL type='StaticText' name='{head}' bounds='6 {MIDI_TABLE_Y} 300 14' parent='Pages' layerMask='{mask}'")
    out.append(prop(head, "text", "MIDI Controllers"))
    out.append(prop(head, "FontAlignment", "0"))
    out.append(prop(head, "colour", "vx accent", 1))
    name = "MidiAssignMenu"
    out.append(f"CONTROL type='MidiAssignMenu' name='{name}' bounds='6 {MIDI_TABLE_Y + 18} {EDITOR_W - 24} 12' parent='Pages' layerMask='{mask}'")
    out += [prop(name, "colour", colour, slot) for slot, colour in enumerate(
        ["vx header", "vx border", "vx caption", "vx page", "vx border",  # rows: active, inactive
         "vx border", "vx accent", "vx header", "vx accent",  # inactive text, highlight, scroll bar
         "vx accent", "vx accent", "vx header", "vx page"])]  # header text, current row, toolbar
    out.append(prop(name, "FontSize", "10"))
    out.append(prop(name, "FontVOffset", "0"))
    for key, value in (("offsetXRowIndex", 30), ("widthParamName", 220), ("maxDisplayedRows", MIDI_TABLE_ROWS),
                       ("widthChannel", 70), ("widthControllerNr", 90), ("widthMode", 120)):
        out.append(prop(name, key, str(value)))
    return MIDI_TABLE_Y + 18 + 12


def plug_lines(params):
    """The strip of the modulation sources' plugs, shown on every page with a source selector."""
    mask = 0
    for i, (_, _, modules) in enumerate(PAGES):
        if any(source_selector(p) for p in params if p[1] in modules):
            mask |= 1 << i
    names = []
    for p in params:
        if source_selector(p) and len(p) > 9:
            names += [n for n in p[9].split("|") if n and n != "none" and n not in names]
    if not names:
        return []
    strip = "Mod Sources"
    width = len(names) * PLUG_PITCH
    out = [f"CONTROL type='Pane' name='{strip}' bounds='{(EDITOR_W - width) // 2} {PLUG_STRIP_Y} {width} {PLUG_STRIP_H}' parent='Pages' layerMask='{mask:X}'",
           prop(strip, "colour", "vx panel")]
    for i, source in enumerate(names):
        plug = f"Wire@{source}"
        x = i * PLUG_PITCH
        out.append(f"CONTROL type='Wire Out' name='{plug}' bounds='{x + (PLUG_PITCH - PLUG_SIZE) // 2} 2 {PLUG_SIZE} {PLUG_SIZE}' parent='{strip}' layerMask='FFFFFFFF'")
        out.append(f"CONTROL type='Label' name='{plug} Caption' bounds='{x} 23 {PLUG_PITCH} 10' parent='{strip}' layerMask='FFFFFFFF'")
        out.append(prop(f"{plug} Caption", "colour", "vx caption", 1))
        out.append(prop(f"{plug} Caption", "FontSize", "7"))
        out.append(prop(f"{plug} Caption", "labeltext", source))
    return out


def midi_learn_lines():
    """The MIDI-learn sheet over the whole editor, shown by the header's "MIDI Learn" tab (which
    stays usable through it) and taken away by the "Play" tab or Escape."""
    tabs = "Learn Tabs"
    return [
        f"CONTROL type='LayerSelector' name='{tabs}' bounds='418 10 162 20' parent='Header' layerMask='1'",
        prop(tabs, "clientpane", "VexaKT"),
        prop(tabs, "throughMidiLearn", "yes"),
        prop(tabs, "colour", "vx header", 0),
        prop(tabs, "colour", "vx border", 1),
        prop(tabs, "colour", "vx caption", 2),
        prop(tabs, "colour", "vx accent", 3),
        prop(tabs, "colour", "vx header", 4),
        f"CONTROL type='MidiLearnPane' name='MidiLearnPane' bounds='0 0 {EDITOR_W} {EDITOR_H}' parent='VexaKT' layerMask='2'",
        prop("MidiLearnPane", "colour", "vx learn sheet", 0),
    ]


def browser_lines():
    """The preset browser over the page area, shown as the root pane's "Presets" layer by the
    header's tabs (the "Play" tab hides it again). Its panes, buttons, search field and scan
    indicator are found by name below it; the tagger sits beside it."""
    pane, browser = "Browser Overlay", "Preset Browser"
    top = HEADER_H
    out = [
        f"CONTROL type='Pane' name='{pane}' bounds='0 {top} {EDITOR_W} {EDITOR_H - top}' parent='VexaKT' layerMask='4'",
        prop(pane, "colour", "vx page"),
        f"CONTROL type='PresetBrowser' name='{browser}' bounds='4 4 580 {EDITOR_H - top - 8}' parent='{pane}' layerMask='FFFFFFFF'",
        prop(browser, "colour", "vx page", 0),
        prop(browser, "colour", "vx border", 1),
        # The scan indicator's two states (background, frame, text, progress): at rest a field
        # like the search field beside it; while the library scans, an accent frame and the
        # scan's progress filling it from the left under the text.
        *[prop(browser, "colour", colour, 2 + slot) for slot, colour in enumerate(
            ["vx header", "vx border", "vx caption", "vx header",
             "vx header", "vx accent", "vx caption", "vx border"])],
        prop(browser, "spacing", "4"),
    ]

    # Each child stands where its stack puts it (one after the other, 2 apart), so the skin reads
    # laid out before the first layout pass.
    horizontal_stacks, cursor = set(), {}

    def control(kind, name, w, h, parent, caption=None, colours=(), **props):
        x = y = 0
        if parent != browser:
            at = cursor.get(parent, 0)
            x, y = (at, 0) if parent in horizontal_stacks else (0, at)
            cursor[parent] = at + (w if parent in horizontal_stacks else h) + 2
        out.append(f"CONTROL type='{kind}' name='{name}' bounds='{x} {y} {w} {h}' parent='{parent}' layerMask='FFFFFFFF'")
        for key, value in props.items():
            out.append(prop(name, key, value))
        out.extend(prop(name, "colour", colour, slot) for slot, colour in colours)
        if kind == "Button On-Off":
            out.append(prop(name, "colour", "vx header", 0))
            out.append(prop(name, "colour", "vx border", 1))
            # A mode or pane that is on, and a button while it is held, filled lighter.
            out.append(prop(name, "colour", "vx border", 3))
        if caption is not None:
            label = f"{name} Caption"
            out.append(f"CONTROL type='Label' name='{label}' bounds='0 3 {w} {h - 4}' parent='{name}' layerMask='FFFFFFFF'")
            out.append(prop(label, "colour", "vx caption", 1))
            out.append(prop(label, "FontSize", "8"))
            out.append(prop(label, "parentLabel", "yes"))
            out.append(prop(label, "clickThrough", "yes"))
            out.append(prop(label, "labeltext", caption))

    def stack(name, w, h, parent, horizontal=False):
        if horizontal:
            horizontal_stacks.add(name)
        control("Layout-Stack", name, w, h, parent, orientation="1" if horizontal else "0", spacing="2")

    full = EDITOR_H - top - 8
    # Colour slots of the panes: background, text, highlight and the like.
    # The search field: while the library is not ready it stays in its place, its texts greyed.
    FIELD = [(0, "vx header"), (1, "vx header"), (2, "vx caption"), (3, "vx border"), (4, "vx border"), (5, "vx border"),
             (6, "vx accent")]
    TEXT = [(1, "vx caption")]
    LIST = [(0, "vx header"), (1, "vx caption"), (2, "vx accent"), (3, "vx header"), (4, "vx border"), (5, "vx accent")]
    TAGS = [(0, "vx header"), (1, "vx border"), (2, "vx page"), (3, "vx caption"), (7, "vx header"), (8, "vx border"),
            (9, "vx caption"), (10, "vx accent"), (11, "vx border"), (12, "vx header")]
    INSPECTOR = [(0, "vx header"), (1, "vx border"), (2, "vx page"), (3, "vx caption"), (8, "vx caption"), (10, "vx caption"),
                 (12, "vx caption"), (14, "vx caption")]
    bw, bh = 30, 22  # the size of the button image
    # Folders or tags, with the mode buttons above them.
    stack("_PresetManagerStack", 190, full, browser)
    stack("Browser Modes", 190, bh, "_PresetManagerStack", horizontal=True)
    control("Button On-Off", "_DirectoryButton", bw, bh, "Browser Modes", "Dir")
    # Finding by tags (the tag filter in the folders' place); "Tags" is the inspector's button.
    control("Button On-Off", "_SearchButton", bw, bh, "Browser Modes", "Find")
    control("Button On-Off", "_ShowEmptyFoldersButton", bw, bh, "Browser Modes", "Empty")
    control("Button On-Off", "_ShowJunkButton", bw, bh, "Browser Modes", "Junk")
    stack("_PresetManagerFrameStack", 190, full - bh - 2, "_PresetManagerStack")
    control("PresetManager", "_PresetManagerView", 190, full - bh - 2, "_PresetManagerFrameStack", colours=LIST)
    # The folders and the tags take turns in the same place.
    cursor["_PresetManagerStack"] -= full - bh
    stack("_TagFilterFrameStack", 190, full - bh - 2, "_PresetManagerStack")
    control("TagFilter", "_TagFilterView", 190, full - bh - 2, "_TagFilterFrameStack", colours=TAGS)
    # The search field, the list and the restore row.
    stack("_PresetSelectorStack", 190, full, browser)
    stack("Browser Search", 190, bh, "_PresetSelectorStack", horizontal=True)
    control("TextInput", "_SearchTextInput", 70, bh, "Browser Search", colours=FIELD, **{"empty string replace": "Search"})
    control("StateButton", "_DatabaseUpdateIndicator", 54, bh, "Browser Search")
    control("Button On-Off", "_ViewMenuButtonPS", bw, bh, "Browser Search", "View")
    control("Button On-Off", "_ViewMenuButtonPI", bw, bh, "Browser Search", "View")
    stack("_DisplayRootStack", 190, bh, "_PresetSelectorStack", horizontal=True)
    control("Button On-Off", "_FolderUpButton", bw, bh, "_DisplayRootStack", "Up")
    control("Label", "_DisplayPathLabel", 126, bh, "_DisplayRootStack", colours=TEXT, labeltext="")
    control("Button On-Off", "_ClearFolderButton", bw, bh, "_DisplayRootStack", "Clear")
    control("PresetSelector", "_PresetSelectorView", 190, full - 3 * (bh + 2), "_PresetSelectorStack", colours=LIST)
    stack("Browser Restore", 190, bh, "_PresetSelectorStack", horizontal=True)
    control("Button On-Off", "_RestoreButton", bw, bh, "Browser Restore", "Back")
    control("Label", "_RestoreLabel", 158, bh, "Browser Restore", colours=TEXT, labeltext="")
    # The selected preset's details.
    stack("_PresetInspectorStack", 190, full, browser)
    control("Button On-Off", "_ShowTagInspectorButton", bw, bh, "_PresetInspectorStack", "Tags")
    control("PresetInspector", "_PresetInspectorView", 190, full - bh - 2, "_PresetInspectorStack", colours=INSPECTOR)
    out.append(f"CONTROL type='PresetTagger' name='Preset Tagger' bounds='590 4 166 {full}' parent='{pane}' layerMask='FFFFFFFF'")
    out += [prop("Preset Tagger", "colour", c, slot) for slot, c in enumerate(["vx header", "vx border", "vx caption", "vx accent", "vx header"])]
    # The grid marks the current preset's categories and edits them.
    out.append("PARAMETER control='Preset Tagger' port='Tags' module='PCore' parameter='MetaCat'")
    return out


def main_script(params):
    out = [
        "// VexaKT: the main skin. The header is always shown; the pages below switch with the tabs.",
        f"VIEW_PROPERTY name='editorSize' id='0' value='{EDITOR_W} {EDITOR_H}'",
        *graphic_lines(),
        f"CONTROL type='Pane' name='VexaKT' bounds='0 0 {EDITOR_W} {EDITOR_H}'",
        prop("VexaKT", "colour", "vx panel"),
        # Layer 1 lays the MIDI-learn sheet over the header and the pages.
        prop("VexaKT", "layer", "Play", 0),
        prop("VexaKT", "layer", "MIDI Learn", 1),
        # Layer 2 lays the preset browser over the pages.
        prop("VexaKT", "layer", "Presets", 2),
        f"CONTROL type='Pane' name='Header' bounds='0 0 {EDITOR_W} {HEADER_H}' parent='VexaKT' layerMask='7'",
        prop("Header", "colour", "vx header"),
        # The preset's name at rest, the touched control's value for a while after a touch.
        "CONTROL type='InfoDisplay' name='Info' bounds='12 8 300 40' parent='Header' layerMask='1'",
        prop("Info", "colour", "vx header", 0),
        prop("Info", "colour", "vx border", 1),
        prop("Info", "colour", "vx caption", 2),
        prop("Info", "FontSize", "16"),
        # The skin and display menu: skin, editor size, text antialiasing, graphics gamma.
        "CONTROL type='GSwitch' name='Display Menu' bounds='400 13 16 16' parent='Header' layerMask='1'",
        prop("Display Menu", "colour", "vx page", 0),
        prop("Display Menu", "colour", "vx accent", 1),
        "CONTROL type='Label' name='Display Menu Caption' bounds='383 36 50 12' parent='Header' layerMask='1'",
        prop("Display Menu Caption", "colour", "vx caption", 1),
        prop("Display Menu Caption", "FontSize", "8"),
        prop("Display Menu Caption", "labeltext", "Display"),
    ]
    for name, x, command, text in (("Previous Preset", 320, "70507276", "<"), ("Next Preset", 356, "704E7874", ">")):
        out += [
            f"CONTROL type='Button On-Off' name='{name}' bounds='{x} 10 30 22' parent='Header' layerMask='1'",
            prop(name, "ActionID", command, 1),
            f"CONTROL type='Label' name='{name} Label' bounds='0 3 30 16' parent='{name}' layerMask='FFFFFFFF'",
            prop(f"{name} Label", "colour", "vx caption", 1),
            prop(f"{name} Label", "FontSize", "12"),
            prop(f"{name} Label", "parentLabel", "yes"),
            prop(f"{name} Label", "clickThrough", "yes"),
            prop(f"{name} Label", "labeltext", text),
        ]
    # The maker's links, the user guide and "Install Soundset...".
    out += [
        "CONTROL type='Button On-Off' name='Links' bounds='481 33 30 22' parent='Header' layerMask='1'",
        prop("Links", "ActionID", "5F776562", 1),
        "CONTROL type='Label' name='Links Label' bounds='0 5 30 12' parent='Links' layerMask='FFFFFFFF'",
        prop("Links Label", "colour", "vx caption", 1),
        prop("Links Label", "FontSize", "8"),
        prop("Links Label", "parentLabel", "yes"),
        prop("Links Label", "clickThrough", "yes"),
        prop("Links Label", "labeltext", "Links"),
    ]
    # The preset saver below the previous and next buttons.
    out += [
        "CONTROL type='PresetSaver' name='Preset Saver' bounds='320 34 66 14' parent='Header' layerMask='1'",
        prop("Preset Saver", "colour", "vx border", 1),
        prop("Preset Saver", "colour", "vx caption", 2),
    ]
    out += [
        "CONTROL type='Meter' name='Output' bounds='586 22 120 10' parent='Header' layerMask='1'",
        "PARAMETER control='Output' port='Meter Value' module='PCore' parameter='outVU'",
        *[prop("Output", "graphic", name, slot) for name, _, slot in METER_GRAPHICS],
        "CONTROL type='Label' name='Output Caption' bounds='586 36 120 12' parent='Header' layerMask='1'",
        prop("Output Caption", "colour", "vx caption", 1),
        prop("Output Caption", "FontSize", "8"),
        prop("Output Caption", "labeltext", "Output"),
        "CONTROL type='Knob' name='VMas Mast' bounds='718 6 30 30' parent='Header' layerMask='1'",
        "PARAMETER control='VMas Mast' port='Knob Value' module='VMas' parameter='Mast' valuestring='percent'",
        "CONTROL type='Label' name='VMas Mast Caption' bounds='708 39 50 12' parent='Header' layerMask='1'",
        prop("VMas Mast Caption", "colour", "vx caption", 1),
        prop("VMas Mast Caption", "FontSize", "8"),
        prop("VMas Mast Caption", "labeltext", "Master"),
        f"CONTROL type='CollPane' name='Pages' bounds='0 {PAGES_Y} {EDITOR_W} {PAGES_H}' parent='VexaKT' layerMask='3'",
        prop("Pages", "colour", "vx page"),
    ]
    out += [prop("Pages", "layer", title, i) for i, (title, _, _) in enumerate(PAGES)]
    out += [
        f"CONTROL type='LayerSelector' name='Page Tabs' bounds='0 {HEADER_H} {EDITOR_W} {TABS_H}' parent='VexaKT' layerMask='3'",
        prop("Page Tabs", "clientpane", "Pages"),
        prop("Page Tabs", "throughMidiLearn", "yes"),
        prop("Page Tabs", "colour", "vx header", 0),
        prop("Page Tabs", "colour", "vx border", 1),
        prop("Page Tabs", "colour", "vx caption", 2),
        prop("Page Tabs", "colour", "vx accent", 3),
        prop("Page Tabs", "colour", "vx header", 4),
        "PARAMETER control='Page Tabs' port='integer' module='VMas' parameter='Pn3'",
        f"CONTROL type='KeyboardV2' name='Keyboard' bounds='{KEYBOARD_X} {KEYBOARD_Y} {KEYBOARD_W} {KEYBOARD_H}' parent='Pages' layerMask='{ALL_PAGES_MASK}'",
        "PARAMETER control='Keyboard' port='InternalKey' module='VCC' parameter='RNote'",
        "PARAMETER control='Keyboard' port='InternalVel' module='VCC' parameter='RVel'",
        "PARAMETER control='Keyboard' port='KeyPressed' module='VCC' parameter='KeyP'",
        prop("Keyboard", "graphic", "KeyboardBack", 0),
        *[prop("Keyboard", "graphic", name, 3 + i) for i, name in enumerate(KEY_GRAPHICS)],
    ]
    out += plug_lines(params)
    out += [f"INCLUDE filename='{file}'" for _, file, _ in PAGES]
    out += midi_learn_lines()
    out += browser_lines()
    return "\n".join(out) + "\n"


def preferences_script():
    """The settings page's preferences list, read after the skin: the editor's own preferences
    in sections of their own, below the page's title and above the keyboard."""
    settings = next(i for i, (title, _, _) in enumerate(PAGES) if title == "Settings")
    name = "Preferences"
    out = [
        "// VexaKT: the preferences on the settings page.",
        f"CONTROL type='PreferencesMenu' name='{name}' bounds='6 {PREFERENCES_Y} {EDITOR_W - 12} {PREFERENCES_H}' parent='Pages' layerMask='{1 << settings:X}'",
        *[prop(name, "colour", colour, slot) for slot, colour in enumerate(
            ["vx header", "vx border", "vx caption", "vx page", "vx border",  # value field, list
             "vx header", "vx accent", "vx header", "vx accent", "vx caption"])],  # scroll bar, headers, names
        prop(name, "FontSize", "10"),
        prop(name, "FontVOffset", "0"),
        prop(name, "headerWidth", str(EDITOR_W - 40)),
        prop(name, "propertyNameWidth", "260"),
        prop(name, "valueWidth", "200"),
        prop(name, "AddToGroup", "AudioPrefs->Audio and MIDI"),
        prop(name, "AddToGroup", "AllViews->Display"),
        prop(name, "AddToGroup", "All->Editor"),
        prop(name, "PreferenceDisplayName", "DefaultUISize->Editor Size"),
        prop(name, "PreferenceDisplayName", "DefaultSkin->Skin"),
        prop(name, "PreferenceDisplayName", "BaseLatencyBuffer16->Base Latency of 16 Samples"),
        prop(name, "PreferenceDisplayName", "SmoothMidiCtrls->Smooth MIDI Controllers"),
        prop(name, "PreferenceDisplayName", "MouseWheel Raster->Mouse Wheel in Steps"),
    ]
    return "\n".join(out) + "\n"


def main():
    params = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
    params = [p for p in params if reachable(p)]
    placed = {m for _, _, modules in PAGES for m in modules}
    missing = sorted({p[1] for p in params} - placed)
    if missing:
        sys.exit(f"modules without a page: {missing}")
    scripts = Path("data/Scripts")
    (scripts / "VexaKT.txt").write_text(main_script(params))
    for i, (title, file, modules) in enumerate(PAGES):
        (scripts / file).write_text(page_script(title, i, modules, params))
    (scripts / "PreferencesMenu.txt").write_text(preferences_script())


if __name__ == "__main__":
    main()
