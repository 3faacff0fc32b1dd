// macOS: give the page's WKWebView an acceptsFirstMouse: that answers YES, so the
// first click into a plug-in window that is not key reaches the page.
#include "editor/FirstClick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>
#include <objc/runtime.h>

namespace tarnwell_firstclick
{
const char* note = "";

static NSView* findWebView (NSView* view)
{
    if (view == nil)
        return nil;
    if ([view isKindOfClass:[WKWebView class]])
        return view;
    for (NSView* sub in [view subviews])
        if (NSView* found = findWebView (sub))
            return found;
    return nil;
}

static BOOL twAcceptsFirstMouse (id, SEL, NSEvent*)
{
    return YES;
}

bool takeFirstClick (juce::Component* editor)
{
    if (editor == nullptr)
        return false;
    juce::Component* top = editor;
    while (top != nullptr && ! top->isOnDesktop())
        top = top->getParentComponent();
    NSView* view = nil;
    if (top != nullptr)
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && &peer->getComponent() == top)
                view = (NSView*) peer->getNativeHandle();
    NSView* webView = findWebView (view);
    if (webView == nil)
        return false;

    const char* types = "c@:@";
    if (Method m = class_getInstanceMethod ([NSView class], @selector (acceptsFirstMouse:)))
        if (const char* t = method_getTypeEncoding (m))
            types = t;

    Class cls = [webView class];
    const char* name = class_getName (cls);
    if (strncmp (name, "TWFirstClick_", 13) == 0)
        note = "already";
    else if (strncmp (name, "NS", 2) == 0 || strncmp (name, "WK", 2) == 0)
    {
        Class actual = object_getClass (webView);
        if (actual != cls)
            note = "observed, left alone";
        else
        {
            char sub[512];
            snprintf (sub, sizeof (sub), "TWFirstClick_%s_%p", name, (void*) &twAcceptsFirstMouse);
            if (Class existing = NSClassFromString ([NSString stringWithUTF8String:sub]))
            {
                object_setClass (webView, existing);
                note = "subclass";
            }
            else if (Class made = objc_allocateClassPair (actual, sub, 0))
            {
                class_addMethod (made, @selector (acceptsFirstMouse:), (IMP) twAcceptsFirstMouse, types);
                objc_registerClassPair (made);
                object_setClass (webView, made);
                note = "subclass";
            }
            else
                note = "no subclass";
        }
    }
    else
    {
        unsigned int count = 0;
        Method* methods = class_copyMethodList (cls, &count);
        bool replaced = false;
        for (unsigned int i = 0; i < count; ++i)
            if (method_getName (methods[i]) == @selector (acceptsFirstMouse:))
            {
                method_setImplementation (methods[i], (IMP) twAcceptsFirstMouse);
                replaced = true;
            }
        free (methods);
        if (! replaced)
            class_addMethod (cls, @selector (acceptsFirstMouse:), (IMP) twAcceptsFirstMouse, types);
        note = "own class";
    }
    return true;
}
} // namespace tarnwell_firstclick
