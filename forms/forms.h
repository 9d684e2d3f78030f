#ifndef QV_FORMS_FORMS_H
#define QV_FORMS_FORMS_H

#endif
