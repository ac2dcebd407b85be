#pragma once

#include <vector>

#include "colortransform.h"
#include "eventdispatcher.h"
#include "insertionlist.h"
#include "matrix.h"
#include "transform.h"

class Application;
class Event;
class GStatus;

// The node of the scene graph. Keeps its children alive (one reference each)
// and draws its tree with composed matrices, colours and blend functions.
// Drawn classes supply ownBounds and drawSelf. Tree changes and the walk
// happen on the main thread; the walk is recorded (2dsg/ogl) and the render
// thread only replays it.
class Sprite : public EventDispatcher
{
public:
    explicit Sprite(Application* application);
    ~Sprite() override;

    void eventListenersChanged() override;

    virtual bool isStage() const { return false; }
    // Called on the first stage up the parent chain whenever the set of
    // sprites under it, or their listeners, may have changed; the stage then
    // rebuilds its list of input listeners.
    virtual void markInputListenersDirty() {}

    // The sprite that draws this one outside its child list (a skeletal
    // clip's slot mesh names its clip), or null. The tree checks follow it,
    // so that no addition can make a sprite draw itself.
    virtual Sprite* drawnBy() const { return nullptr; }
    // Whether other sprites name this one as drawnBy (a skeletal clip).
    virtual bool drawsOthers() const { return false; }

    // Bounds of the own content, children excluded; min 1e30 and max -1e30
    // when empty. Each out-parameter may be null.
    virtual void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const;
    // Draws the own content. (sx, sy, ex, ey) is the clip rectangle handed to
    // draw, passed on unchanged.
    virtual void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey);

    Application* application() const { return application_; }

    // Tree. Operations that fail change nothing and report through status.
    bool validateChild(Sprite* child, GStatus* status = nullptr) const;
    bool validateChildAt(Sprite* child, int index, GStatus* status = nullptr) const;
    bool contains(const Sprite* other) const;
    void addChild(Sprite* child, GStatus* status = nullptr);
    void addChildAt(Sprite* child, int index, GStatus* status = nullptr);
    int getChildIndex(const Sprite* child, GStatus* status = nullptr) const;
    Sprite* getChildAt(int index, GStatus* status = nullptr) const;
    void removeChildAt(int index, GStatus* status = nullptr);
    void removeChild(Sprite* child, GStatus* status = nullptr);
    void removeChildByIndex(int index, GStatus* status = nullptr);
    int childCount() const { return static_cast<int>(children_.size()); }
    Sprite* parent() const { return parent_; }

    // Geometry. Each out-parameter may be null.
    void localToGlobal(float x, float y, float* tx, float* ty) const;
    void globalToLocal(float x, float y, float* tx, float* ty) const;
    void localBounds(float* minx, float* miny, float* maxx, float* maxy) const;
    void subtreeBounds(const Matrix& matrix, float* minx, float* miny, float* maxx, float* maxy) const;
    // In target's coordinates; a null target means global.
    void getBounds(const Sprite* target, float* minx, float* miny, float* maxx, float* maxy) const;
    float getWidth() const;
    float getHeight() const;
    // Bounding boxes only: invisible descendants count, alpha does not.
    bool hitTestPoint(float x, float y) const;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    const Matrix& localMatrix() const { return transform_.matrix(); }
    // Written by every draw and every bounds walk.
    const Matrix& worldMatrix() const { return worldMatrix_; }

    bool visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }

    void setAlpha(float alpha) { alpha_ = alpha; }
    float getAlpha() const { return alpha_; }

    bool hasColorTransform() const { return colorTransform_ != nullptr; }
    void setColorTransform(const ColorTransform& colorTransform);
    // Creates the identity record on first use.
    const ColorTransform& colorTransform();
    void setRedMultiplier(float v);
    void setGreenMultiplier(float v);
    void setBlueMultiplier(float v);
    void setAlphaMultiplier(float v);
    // Reading creates the colour transform too.
    float getRedMultiplier();
    float getGreenMultiplier();
    float getBlueMultiplier();
    float getAlphaMultiplier();

    // Codes 1 to 11 name GL blend factors (ZERO, ONE, SRC_COLOR, ...,
    // SRC_ALPHA_SATURATE); any other code is GL_ZERO.
    void setBlendFunc(int sourceCode, int destinationCode);
    void clearBlendFunc();
    int blendSource() const { return blendSource_; }
    int blendDestination() const { return blendDestination_; }

    void setRotation(float degrees);
    void setAnchorPoint2(float x, float y);
    void getAnchorPoint2(float* x, float* y) const;
    void setAnchorX2(float x) { setAnchorPoint2(x, anchorY_); }
    void setAnchorY2(float y) { setAnchorPoint2(anchorX_, y); }
    void setScale2(float scaleX, float scaleY);

    // Named parameters, by name or by string id ("x", "y", "rotation",
    // "scale" (set only), "scaleX", "scaleY", "anchorX2", "anchorY2", "refX",
    // "refY", "alpha" and the four multipliers).
    void set(const char* param, float value, GStatus* status = nullptr);
    void set(int param, float value, GStatus* status = nullptr);
    float get(const char* param, GStatus* status = nullptr);
    float get(int param, GStatus* status = nullptr);

    // Draws the tree rooted here.
    void draw(const Matrix& parentMatrix, float sx, float sy, float ex, float ey);

    // Sprites that listen to "enterFrame", in the order they began to (one
    // that stops and listens again comes last); no references.
    static const InsertionList<Sprite>& enterFrameListeners();

    // The walks' scratch stacks keep the size of the largest tree walked:
    // gives them back. A memory release hook (memoryrelease.h): between
    // frames, when no walk is running.
    static void releaseScratch();

protected:
    void updateAnchorReference();
    void reapplyAnchor();

private:
    // Marks the first stage from start upwards dirty and returns it, or null.
    static Sprite* markStageFrom(Sprite* start);
    // Gives root and its subtree their first stage above when root's is
    // above; the walk stops at stages, whose subtrees keep their own.
    static void setStageAbove(Sprite* root, Sprite* above);
    static void dispatchToSubtree(Sprite* root, Event* event);
    ColorTransform& colorTransformRecord();
    // Sets the world matrix of every descendant from this sprite's own; with
    // visibleOnly, hidden subtrees keep theirs (they are not drawn).
    void updateDescendantWorldMatrices(bool visibleOnly) const;
    static InsertionList<Sprite>& enterFrameList();

    Application* application_;
    bool visible_;
    Transform transform_;
    mutable Matrix worldMatrix_;
    int blendSource_, blendDestination_;
    std::vector<Sprite*> children_;
    Sprite* parent_;
    // The first stage among the ancestors, kept by every change of parent,
    // so that finding it does not walk a deep tree.
    Sprite* stageAbove_;
    ColorTransform* colorTransform_;
    float alpha_;
    float anchorX_, anchorY_;
    float anchorOffsetX_, anchorOffsetY_;
    bool hasAnchor_;
    InsertionLink<Sprite> enterFrameLink_;
};
