#pragma once
// Named graphics of a view manager: a PNG image, a multi-frame graphic (its frames are PNG
// children in order) and a set of named members. Each graphic has six adjustments (exposure,
// offset, gamma, hue, saturation, brightness; 0 = none) that are added to those of its parent
// graphics and baked into the premultiplied image it draws. A graphic that is not loaded draws
// nothing. Used by one thread at a time; `load` decodes on the caller's thread, AM_ImageLoader on
// its own thread.
#include <cstdint>
#include <filesystem>

#include "foundation/AM_Tree.h"
#include "render/AM_Filters.h"
#include "render/AM_FrameBuffer.h"
#include "render/AM_Geometry.h"
#include "render/AM_PNGCodec.h"

class AM_Context;
class AM_ImageLoader;

class AM_Graphic : public AM_Tree {
public:
    explicit AM_Graphic(const char* name);
    ~AM_Graphic() override = default;

    const char* getName() const override { return name_; }
    void setName(const char* name);
    virtual const char* getKindName() const = 0;

    virtual int32_t getWidth() const { return width_; }
    virtual int32_t getHeight() const { return height_; }
    virtual int32_t getFrameCount() const { return 1; }
    virtual bool isLoaded() const { return false; }

    // Image pixels per editor unit: 2 for an image drawn at twice the size it is used at, so it
    // stays sharp at 200 %. A frame or member without a scale of its own has its graphic's; the
    // default is 1. Values outside 1..8 (or not numbers) are refused with false.
    float getSourceScale() const;
    bool setSourceScale(float scale);
    bool hasOwnSourceScale() const { return sourceScale_ > 0.0f; }
    // The size the image is drawn at by drawFrame at scale 1: the pixel size over the source scale.
    float getDrawWidth() const { return float(getWidth()) / getSourceScale(); }
    float getDrawHeight() const { return float(getHeight()) / getSourceScale(); }

    // Stretched into rect (editor units of the context).
    virtual void drawInRect(AM_Context& context, const AM_Rect& rect, float opacity) const;
    // A multi-frame graphic shows frame value * (frames - 1), blended with the next one; a
    // single image ignores the value.
    virtual void drawFrameValue(AM_Context& context, const AM_Rect& rect, float value, float opacity) const;
    // Frame index at point, its drawn size (getDrawWidth, getDrawHeight) times scale.
    virtual void drawFrame(AM_Context& context, int32_t index, vec2 point, float scale, float alpha) const;

    float getAdjustment(int32_t kind) const;
    void setAdjustment(int32_t kind, float value);
    // This graphic's adjustment plus those of its parent graphics: the graphics it is part of
    // and the graphic it takes adjustments from (and that one's, in turn).
    float getEffectiveAdjustment(int32_t kind) const;
    // The graphic whose adjustments add to this one's (null: none); false, leaving it, when that
    // graphic takes its adjustments from this one already.
    bool setAdjustmentParent(const AM_Graphic* parent);
    const AM_Graphic* getAdjustmentParent() const { return adjustmentParent_; }
    // Whether the graphic's adjustments reach this one through parents.
    bool takesAdjustmentsFrom(const AM_Graphic* graphic) const;
    bool hasAdjustments() const;
    // Rebuilds the drawn image from the decoded one with the effective adjustments.
    virtual void recomputeAdjusted() {}

protected:
    int32_t width_ = 0, height_ = 0;

private:
    char name_[64] = {};
    float sourceScale_ = 0.0f;  // 0: the containing graphic's, else 1
    float adjustments_[AM_Filters::kAdjustmentCount] = {};
    const AM_Graphic* adjustmentParent_ = nullptr;
};

class AM_PNGGraphic : public AM_Graphic {
public:
    explicit AM_PNGGraphic(const char* name) : AM_Graphic(name) {}
    // Cancels a pending load of the image loader.
    ~AM_PNGGraphic() override;
    AM_PNGGraphic(const AM_PNGGraphic&) = delete;
    AM_PNGGraphic& operator=(const AM_PNGGraphic&) = delete;
    const char* getKindName() const override { return "png"; }

    // Decodes the file and applies the graphics gamma (an exponent on straight colour) and the
    // adjustments. False, with one log line, for a file that cannot be read.
    bool load(const std::filesystem::path& path, float gammaExponent = 1.0f);
    // Takes a decoded image (as load does after reading).
    void setImage(AM_Image image, float gammaExponent = 1.0f);
    bool hasFailed() const { return failed_; }
    bool isLoaded() const override { return !adjusted_.isEmpty(); }
    const std::filesystem::path& getPath() const { return path_; }

    void drawFrameValue(AM_Context& context, const AM_Rect& rect, float value, float opacity) const override;
    void drawFrame(AM_Context& context, int32_t index, vec2 point, float scale, float alpha) const override;
    void recomputeAdjusted() override;
    const AM_FrameBuffer& getImage() const { return adjusted_; }

private:
    friend class AM_ImageLoader;
    // A decode of the loader: the straight image after the gamma, and the drawn image made with
    // the adjustments the job captured (rebuilt when the graphic's have changed since).
    void adoptDecoded(const std::filesystem::path& path, AM_Image decoded, AM_FrameBuffer adjusted,
                      const float (&adjustments)[AM_Filters::kAdjustmentCount]);
    void markFailed(const std::filesystem::path& path);

    std::filesystem::path path_;
    AM_Image decoded_;  // straight, after the graphics gamma
    AM_FrameBuffer adjusted_;
    bool failed_ = false;
    AM_ImageLoader* loader_ = nullptr;  // the loader this graphic was queued with, while it lives
};

class AM_MultiFrameGraphic : public AM_Graphic {
public:
    explicit AM_MultiFrameGraphic(const char* name) : AM_Graphic(name) {}
    const char* getKindName() const override { return "multi"; }

    // Takes ownership; frames keep the order in which they are added.
    void addFrame(AM_PNGGraphic* frame);
    const AM_PNGGraphic* getFrame(int32_t index) const;
    int32_t getFrameCount() const override { return countChildren(); }
    int32_t getWidth() const override;
    int32_t getHeight() const override;
    bool isLoaded() const override;

    void drawInRect(AM_Context& context, const AM_Rect& rect, float opacity) const override;
    void drawFrameValue(AM_Context& context, const AM_Rect& rect, float value, float opacity) const override;
    void drawFrame(AM_Context& context, int32_t index, vec2 point, float scale, float alpha) const override;
    void recomputeAdjusted() override;
};

class AM_GraphicSet : public AM_Graphic {
public:
    explicit AM_GraphicSet(const char* name) : AM_Graphic(name) {}
    const char* getKindName() const override { return "set"; }

    // Takes ownership.
    void addMember(AM_Graphic* member);
    // The member of that name, or null.
    AM_Graphic* findMember(const char* name) const;
    void recomputeAdjusted() override;
};
