#pragma once
// The editor's access to the engine's modulation-matrix modules ("MM" followed by digits, with
// "Source", "Via" and per slot k "Dest"k, "Depth"k, "Curve"k, "Qntze"k, "Rect"k, "Slew"k, "SH"k):
// the slots routed from a source or to a destination, the label of a source, and resetting a
// slot parameter. Every answer is read from the engine's current values when it is asked; the
// finder only keeps the list of matrix modules. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/AM_ViewHooks.h"

class AM_View_Interface;
struct AM_ModuleEntry;
struct ParamInfo;

class ModMatrixFinder {
public:
    enum SlotKind : int32_t { kDest = 0, kDepth = 1, kCurve = 2, kQntze = 3, kRect = 4, kSlew = 5, kSH = 6 };

    struct Module {
        AM_View_Interface* viewInterface = nullptr;
        const char* name = nullptr;  // the module-table entry's short-name area
        uint32_t slotCount = 0;      // consecutive "Dest"k from k = 1
    };

    struct Assignment {
        int32_t source = 0;
        Module module;
        int32_t slot = 0;  // from 0; parameter names count from 1
        const AM_ModuleEntry* destinationModule = nullptr;
        const ParamInfo* destination = nullptr;
    };

    // Keeps every valid matrix module of the view interface's module table, in table order.
    explicit ModMatrixFinder(AM_View_Interface* viewInterface);

    // The record of the named module when it is a matrix module; false (and a zeroed record)
    // otherwise.
    static bool findMatrixModule(AM_View_Interface* viewInterface, const char* name, Module& module);
    // The slot's parameter of that kind, or null (kinds outside 0..6, a parameter the module lacks).
    static const ParamInfo* getSlotParameter(const Module& module, int32_t kind, int32_t slot);

    // The routed slots (destination above 0) of the modules whose source is the given one.
    std::vector<Assignment> getAssignmentsForSource(int32_t source) const;
    // The slots whose destination is the parameter, whatever their module's source.
    std::vector<Assignment> getAssignmentsForTarget(int32_t parameterIndex) const;
    // The "Modulation" value list's text of the source (the product's list, else the shared
    // one), else the engine's modulation-source name; empty for a source neither knows.
    std::string getAssignmentLabel(int32_t source) const;
    // Sets the slot parameter to its default, with a "Change Parameter" undo entry; nothing when
    // the module has no such parameter.
    void changeSlotParameter(const Module& module, int32_t kind, int32_t slot) const;

    const std::vector<Module>& getModules() const { return modules_; }

private:
    AM_View_Interface* viewInterface_;
    std::vector<Module> modules_;
};

// Installed into the framework's hooks by AM_Controls::registerControlTypes.
class ModMatrixFinderFactory : public AM_ModMatrixFinderFactory {
public:
    ModMatrixFinder* create(AM_View_Interface* viewInterface) override { return new ModMatrixFinder(viewInterface); }
    void destroy(ModMatrixFinder* finder) override { delete finder; }
};
