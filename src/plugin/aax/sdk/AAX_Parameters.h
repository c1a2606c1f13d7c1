/*
 * Keeps a parameter as a real value of its own type and converts at the edges: a taper maps it to
 * and from 0..1, a display to and from text. The manager gives each added parameter its automation
 * delegate; with one set, a set request is posted to the host, while an update stores the value.
 * Typed setters take the same route as normalised ones, so they reach the host as well. The
 * delegate has to be in the manager before parameters are added and alive until they are removed,
 * because both steps call it.
 */
#pragma once
// Parameters of the AAX data model: the parameter interface, the typed parameter template with
// its taper (normalised <-> real value) and display (value <-> text) delegates, the parameter
// manager that owns a data model's parameters, the packet dispatcher that ties parameters to
// algorithm fields, and the host's automation delegate. Our own layer of the interface.
//
// Threads: a data model's parameters are used on the threads the host calls the data model on;
// nothing here locks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "plugin/aax/sdk/AAX.h"
#include "plugin/aax/sdk/AAX_CString.h"

// The host side of automation: value requests and gestures go to the host, which answers a value
// request by setting the parameter through the data model (UpdateParameterNormalizedValue).
class AAX_IAutomationDelegate {
public:
    virtual ~AAX_IAutomationDelegate() = default;
    virtual AAX_Result RegisterParameter(AAX_CParamID identifier) = 0;
    virtual AAX_Result UnregisterParameter(AAX_CParamID identifier) = 0;
    virtual AAX_Result PostSetValueRequest(AAX_CParamID identifier, double normalizedValue) = 0;
    virtual AAX_Result PostTouchRequest(AAX_CParamID identifier) = 0;
    virtual AAX_Result PostReleaseRequest(AAX_CParamID identifier) = 0;
};

// The view without a value type that lets the manager keep bool, integer and float parameters in
// one list; the typed calls at the end recover the type.
class AAX_IParameter {
public:
    // The step count a parameter has until SetNumberOfSteps changes it.
    static constexpr uint32_t kDefaultNumberOfSteps = 128;

    virtual ~AAX_IParameter() = default;
    virtual AAX_CParamID Identifier() const = 0;
    virtual const AAX_CString& Name() const = 0;
    virtual bool Automatable() const = 0;
    virtual void SetAutomationDelegate(AAX_IAutomationDelegate* delegate) = 0;

    // With an automation delegate the request goes to the host, else the value is stored.
    virtual void SetNormalizedValue(double normalizedValue) = 0;
    // Stores the value without telling the host.
    virtual void UpdateNormalizedValue(double normalizedValue) = 0;
    virtual double GetNormalizedValue() const = 0;
    virtual double GetNormalizedDefaultValue() const = 0;

    virtual void SetNumberOfSteps(uint32_t steps) = 0;
    virtual uint32_t GetNumberOfSteps() const = 0;
    virtual void SetType(AAX_EParameterType type) = 0;
    virtual AAX_EParameterType GetType() const = 0;

    // The text of a normalised value, at most maxLength characters; false without a text.
    virtual bool GetNormalizedValueString(double normalizedValue, int32_t maxLength, AAX_CString* text) const = 0;
    virtual bool GetNormalizedValueFromString(const AAX_CString& text, double* normalizedValue) const = 0;

    // Typed access: false when the parameter's type differs.
    virtual bool GetValueAsBool(bool* value) const = 0;
    virtual bool GetValueAsInt32(int32_t* value) const = 0;
    virtual bool GetValueAsFloat(float* value) const = 0;
    virtual bool SetValueWithBool(bool value) = 0;
    virtual bool SetValueWithInt32(int32_t value) = 0;
    virtual bool SetValueWithFloat(float value) = 0;
};

// ---- tapers ----

template <typename T>
class AAX_ITaperDelegate {
public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual AAX_ITaperDelegate* Clone() const = 0;
    virtual T ConstrainRealValue(T value) const = 0;
    virtual T NormalizedToReal(double normalizedValue) const = 0;
    virtual double RealToNormalized(T realValue) const = 0;
};

template <typename T>
class AAX_CLinearTaperDelegate : public AAX_ITaperDelegate<T> {
public:
    // The ends may come in either order, so (10, 2) gives the range 2..10. std::clamp in
    // ConstrainRealValue needs the lower end first, or its behaviour is undefined.
    AAX_CLinearTaperDelegate(T minValue = T(0), T maxValue = T(1))
        : min_(std::min(minValue, maxValue)), max_(std::max(minValue, maxValue)) {}
    AAX_CLinearTaperDelegate* Clone() const override { return new AAX_CLinearTaperDelegate(*this); }
    T ConstrainRealValue(T value) const override { return std::clamp(value, min_, max_); }
    T NormalizedToReal(double n) const override {
        // Infinities and NaN become 0 and so the minimum; even +infinity does not give the
        // maximum. std::clamp alone would let NaN through to the cast below.
        const double x = std::isfinite(n) ? std::clamp(n, 0.0, 1.0) : 0.0;
        const double real = static_cast<double>(min_) + x * (static_cast<double>(max_) - static_cast<double>(min_));
        // Integers round to the nearest whole number, halves upwards: over 0..10, 0.25 gives 2.5
        // and so 3. The last constraint keeps the result inside the range after the conversion to
        // T.
        if constexpr (std::is_integral_v<T>)
            return ConstrainRealValue(static_cast<T>(std::floor(real + 0.5)));
        else
            return ConstrainRealValue(static_cast<T>(real));
    }
    double RealToNormalized(T value) const override {
        // A range with equal ends has nowhere to place the value; returning 0 avoids dividing by
        // zero.
        if (!(max_ > min_))
            return 0.0;
        const double x = (static_cast<double>(ConstrainRealValue(value)) - static_cast<double>(min_)) /
                         (static_cast<double>(max_) - static_cast<double>(min_));
        return std::clamp(x, 0.0, 1.0);
    }
    T GetMinimumValue() const { return min_; }
    T GetMaximumValue() const { return max_; }

private:
    T min_, max_;
};

template <typename T>
class AAX_CBinaryTaperDelegate : public AAX_ITaperDelegate<T> {
public:
    AAX_CBinaryTaperDelegate* Clone() const override { return new AAX_CBinaryTaperDelegate(*this); }
    T ConstrainRealValue(T value) const override { return value; }
    // 0.5 is already true and 0.49 is false. NaN fails the comparison and gives false.
    T NormalizedToReal(double n) const override { return static_cast<T>(n >= 0.5); }
    double RealToNormalized(T value) const override { return value ? 1.0 : 0.0; }
};

// ---- displays ----

template <typename T>
class AAX_IDisplayDelegate {
public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual AAX_IDisplayDelegate* Clone() const = 0;
    virtual bool ValueToString(T value, AAX_CString* text) const = 0;
    virtual bool StringToValue(const AAX_CString& text, T* value) const = 0;
};

// Numbers: integers as they are, floats with `precision` decimals.
template <typename T>
class AAX_CNumberDisplayDelegate : public AAX_IDisplayDelegate<T> {
public:
    explicit AAX_CNumberDisplayDelegate(int32_t precision = 2) : precision_(std::clamp(precision, 0, 9)) {}
    AAX_CNumberDisplayDelegate* Clone() const override { return new AAX_CNumberDisplayDelegate(*this); }
    bool ValueToString(T value, AAX_CString* text) const override {
        if (text == nullptr)
            return false;
        // Large enough for the longest float: sign, 39 digits, point and the 9 decimals the
        // constructor allows make 50 characters. snprintf cuts longer text to fit.
        char buffer[64];
        if constexpr (std::is_integral_v<T>)
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
        else
            std::snprintf(buffer, sizeof buffer, "%.*f", precision_, static_cast<double>(value));
        text->Set(buffer);
        return true;
    }
    bool StringToValue(const AAX_CString& text, T* value) const override {
        if (value == nullptr)
            return false;
        char* end = nullptr;
        // Reads the number at the start and ignores what follows, so "12.5 dB" gives 12.5. If end
        // hasn't moved there was no number; "inf" and "nan" parse but are refused.
        const double parsed = std::strtod(text.Get(), &end);
        if (end == text.Get() || !std::isfinite(parsed))
            return false;
        // The clamp comes before the cast, because converting a double outside the integer's range
        // is undefined. "2.5" gives 3, and "3000000000" gives 2147483647 for an int32_t.
        if constexpr (std::is_integral_v<T>)
            *value = static_cast<T>(std::clamp(std::floor(parsed + 0.5), -2147483648.0, 2147483647.0));
        else
            *value = static_cast<T>(parsed);
        return true;
    }

private:
    int32_t precision_;
};

template <typename T>
class AAX_CBinaryDisplayDelegate : public AAX_IDisplayDelegate<T> {
public:
    AAX_CBinaryDisplayDelegate(const char* falseText, const char* trueText) : false_(falseText), true_(trueText) {}
    AAX_CBinaryDisplayDelegate* Clone() const override { return new AAX_CBinaryDisplayDelegate(*this); }
    bool ValueToString(T value, AAX_CString* text) const override {
        if (text == nullptr)
            return false;
        *text = value ? true_ : false_;
        return true;
    }
    bool StringToValue(const AAX_CString& text, T* value) const override {
        if (value == nullptr)
            return false;
        // Only an exact match counts, case included: with the texts Off and On, "on" is refused
        // and *value is left alone.
        if (text == true_ || text == false_) {
            *value = static_cast<T>(text == true_);
            return true;
        }
        return false;
    }

private:
    AAX_CString false_, true_;
};

// ---- the typed parameter ----

template <typename T>
class AAX_CParameter : public AAX_IParameter {
public:
    // Clones the taper and display, so the caller may pass temporaries. The default is constrained
    // first: 15 over a linear 0..10 becomes 10, and the current value starts there too. A bool
    // parameter gets 2 steps and the discrete type, other types 128 steps and the continuous type.
    AAX_CParameter(AAX_CParamID identifier, const AAX_CString& name, T defaultValue,
                   const AAX_ITaperDelegate<T>& taper, const AAX_IDisplayDelegate<T>& display, bool automatable = false)
        : identifier_(identifier != nullptr ? identifier : ""),
          name_(name),
          taper_(taper.Clone()),
          display_(display.Clone()),
          default_(taper.ConstrainRealValue(defaultValue)),
          value_(default_),
          automatable_(automatable),
          steps_(std::is_same_v<T, bool> ? 2u : kDefaultNumberOfSteps),
          type_(std::is_same_v<T, bool> ? AAX_eParameterType_Discrete : AAX_eParameterType_Continuous) {}

    AAX_CParamID Identifier() const override { return identifier_.c_str(); }
    const AAX_CString& Name() const override { return name_; }
    bool Automatable() const override { return automatable_; }
    // The old delegate is told before the new one, so a parameter isn't registered with two at
    // once. Null detaches it.
    void SetAutomationDelegate(AAX_IAutomationDelegate* delegate) override {
        if (automation_ != nullptr)
            automation_->UnregisterParameter(Identifier());
        automation_ = delegate;
        if (automation_ != nullptr)
            automation_->RegisterParameter(Identifier());
    }

    // With a delegate, value_ doesn't move here; it changes when the host answers through the data
    // model. Since the request skips the taper, n is limited at this point: 1.3 is posted as 1.0
    // and NaN as 0.
    void SetNormalizedValue(double n) override {
        if (automation_ != nullptr)
            automation_->PostSetValueRequest(Identifier(), std::isfinite(n) ? std::clamp(n, 0.0, 1.0) : 0.0);
        else
            UpdateNormalizedValue(n);
    }
    // What is kept is the real value, so a read can differ from the write: on an integer parameter
    // over a linear 0..10, 0.25 is stored as 3 and reads back as 0.3.
    void UpdateNormalizedValue(double n) override { value_ = taper_->NormalizedToReal(n); }
    double GetNormalizedValue() const override { return taper_->RealToNormalized(value_); }
    double GetNormalizedDefaultValue() const override { return taper_->RealToNormalized(default_); }

    // 0 keeps the step count as it is: a parameter always has steps.
    void SetNumberOfSteps(uint32_t steps) override {
        if (steps > 0)
            steps_ = steps;
    }
    uint32_t GetNumberOfSteps() const override { return steps_; }
    void SetType(AAX_EParameterType type) override { type_ = type; }
    AAX_EParameterType GetType() const override { return type_; }

    bool GetNormalizedValueString(double n, int32_t maxLength, AAX_CString* text) const override {
        if (text == nullptr || !display_->ValueToString(taper_->NormalizedToReal(n), text))
            return false;
        if (maxLength > 0)
            text->Truncate(static_cast<uint32_t>(maxLength));
        return true;
    }
    bool GetNormalizedValueFromString(const AAX_CString& text, double* n) const override {
        T value{};
        // Text beyond the range is pulled in rather than refused: "15" on a linear 0..10 gives 10
        // and so 1.0. *n is not written on failure.
        if (n == nullptr || !display_->StringToValue(text, &value))
            return false;
        *n = taper_->RealToNormalized(taper_->ConstrainRealValue(value));
        return true;
    }

    bool GetValueAsBool(bool* v) const override { return get(v); }
    bool GetValueAsInt32(int32_t* v) const override { return get(v); }
    bool GetValueAsFloat(float* v) const override { return get(v); }
    bool SetValueWithBool(bool v) override { return set(v); }
    bool SetValueWithInt32(int32_t v) override { return set(v); }
    bool SetValueWithFloat(float v) override { return set(v); }

    T GetValue() const { return value_; }

private:
    // No conversion between types: an int32_t parameter asked for a float returns false and leaves
    // *out alone, though C++ would convert silently.
    template <typename U>
    bool get(U* out) const {
        if constexpr (std::is_same_v<T, U>) {
            if (out == nullptr)
                return false;
            *out = value_;
            return true;
        } else {
            return false;
        }
    }
    template <typename U>
    bool set(U v) {
        if constexpr (std::is_same_v<T, U>) {
            // Goes through SetNormalizedValue so that a delegate sees the request. The true that
            // follows means the type matched; with a delegate the value may not be stored yet.
            SetNormalizedValue(taper_->RealToNormalized(taper_->ConstrainRealValue(v)));
            return true;
        } else {
            return false;
        }
    }

    std::string identifier_;
    AAX_CString name_;
    std::unique_ptr<AAX_ITaperDelegate<T>> taper_;
    std::unique_ptr<AAX_IDisplayDelegate<T>> display_;
    // Declared before value_, which the constructor initialises from it; members are initialised
    // in declaration order.
    T default_;
    T value_;
    bool automatable_;
    uint32_t steps_;
    AAX_EParameterType type_;
    // Not owned. It must stay alive until SetAutomationDelegate replaces or withdraws it, because
    // that call still unregisters here.
    AAX_IAutomationDelegate* automation_ = nullptr;
};

// Owns the parameters of one data model, in the order they were added.
class AAX_CParameterManager {
public:
    AAX_CParameterManager() = default;
    AAX_CParameterManager(const AAX_CParameterManager&) = delete;
    AAX_CParameterManager& operator=(const AAX_CParameterManager&) = delete;
    // AAX_CParameter doesn't unregister in its own destructor, so destroying the vector alone
    // would leave the host's registrations behind.
    ~AAX_CParameterManager() { RemoveAllParameters(); }

    void Initialize(AAX_IAutomationDelegate* delegate) { automation_ = delegate; }
    // Takes ownership; a null parameter or an identifier already present is refused (and deleted).
    bool AddParameter(AAX_IParameter* parameter) {
        std::unique_ptr<AAX_IParameter> owned(parameter);
        if (!owned || GetParameterByID(owned->Identifier()) != nullptr)
            return false;
        // Comes after the duplicate check, so a refused parameter never registers an identifier
        // that its namesake already holds with the host.
        owned->SetAutomationDelegate(automation_);
        parameters_.push_back(std::move(owned));
        return true;
    }
    void RemoveAllParameters() {
        for (auto& p : parameters_)
            p->SetAutomationDelegate(nullptr);
        parameters_.clear();
    }
    int32_t NumParameters() const { return static_cast<int32_t>(parameters_.size()); }
    AAX_IParameter* GetParameter(int32_t index) const {
        return index >= 0 && index < NumParameters() ? parameters_[static_cast<size_t>(index)].get() : nullptr;
    }
    // Compares the text, not the pointer, so the host may pass its own copy. The manager still
    // owns the result, which dies with RemoveAllParameters.
    AAX_IParameter* GetParameterByID(AAX_CParamID identifier) const {
        if (identifier == nullptr)
            return nullptr;
        for (const auto& p : parameters_)
            if (std::strcmp(p->Identifier(), identifier) == 0)
                return p.get();
        return nullptr;
    }
    // The position in the order of adding, the same numbering GetParameter takes; -1 for an
    // unknown or null identifier.
    int32_t GetParameterIndex(AAX_CParamID identifier) const {
        for (int32_t i = 0; i < NumParameters(); ++i)
            if (identifier != nullptr && std::strcmp(parameters_[static_cast<size_t>(i)]->Identifier(), identifier) == 0)
                return i;
        return -1;
    }

private:
    AAX_IAutomationDelegate* automation_ = nullptr;
    std::vector<std::unique_ptr<AAX_IParameter>> parameters_;
};

// Which algorithm field carries which parameter's value.
class AAX_CPacketDispatcher {
public:
    // Doesn't look for an earlier entry: for an identifier registered twice, FieldIndex returns
    // the field of the first registration.
    void RegisterPacket(AAX_CParamID identifier, AAX_CFieldIndex field) {
        if (identifier != nullptr)
            packets_.emplace_back(identifier, field);
    }
    // The field of a registered parameter, -1 for none.
    AAX_CFieldIndex FieldIndex(AAX_CParamID identifier) const {
        for (const auto& [id, field] : packets_)
            if (identifier != nullptr && id == identifier)
                return field;
        return -1;
    }
    void Clear() { packets_.clear(); }

private:
    // Holds copies of the identifiers, so entries stay readable after the parameters are removed.
    std::vector<std::pair<std::string, AAX_CFieldIndex>> packets_;
};
