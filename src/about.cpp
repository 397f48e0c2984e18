/*
 * Builds the about box from about_form and fetches its button and labels by name.
 */
#include "about.h"

#include "about_form.h"

namespace zelk {

Tabout* about = nullptr;

Tabout::Tabout(TComponent* owner)
    : TForm(owner, about_form),
      _0(Control<TButton>("_0")),
      _1(Control<TLabel>("_1")),
      _2(Control<TLabel>("_2")),
      _3(Control<TLabel>("_3"))
{
}

}  // namespace zelk
