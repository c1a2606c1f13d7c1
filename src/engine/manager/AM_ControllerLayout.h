#pragma once
// The controller layout an engine offers to hardware controllers: pages of named sections of
// parameters, at most eight parameters a page. The NKS export and the NKS host callback turn it
// into the controller pages of an NKS file. Plain values.
#include <string>
#include <utility>
#include <vector>

struct ParamInfo;

class AM_ControllerLayoutParameter {
public:
    // record null: an empty slot. The record's published index is the slot's id.
    AM_ControllerLayoutParameter(std::string parameterName, const ParamInfo* parameterRecord)
        : name(std::move(parameterName)), record(parameterRecord) {}
    virtual ~AM_ControllerLayoutParameter() = default;
    AM_ControllerLayoutParameter(const AM_ControllerLayoutParameter&) = default;
    AM_ControllerLayoutParameter& operator=(const AM_ControllerLayoutParameter&) = default;

    std::string name;
    const ParamInfo* record = nullptr;
};

class AM_ControllerLayoutPageSection {
public:
    explicit AM_ControllerLayoutPageSection(std::string sectionName = {}) : name(std::move(sectionName)) {}
    virtual ~AM_ControllerLayoutPageSection() = default;
    AM_ControllerLayoutPageSection(const AM_ControllerLayoutPageSection&) = default;
    AM_ControllerLayoutPageSection& operator=(const AM_ControllerLayoutPageSection&) = default;

    std::string name;
    std::vector<AM_ControllerLayoutParameter> parameters;
};

struct AM_ControllerLayoutPage {
    std::string name;
    std::vector<AM_ControllerLayoutPageSection> sections;
};
