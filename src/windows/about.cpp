#include "about.h"

#include "about_form.h"

namespace zelk {

Tabout::Tabout(forms::form_host& owner) : TForm(owner)
{
    build(this, descriptions::about_description);
}

}  // namespace zelk
