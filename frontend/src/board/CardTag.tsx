// A tag in the UI library's look and preset colours, as plain markup: the
// library's own tag registers its styles once per instance, which a board of a
// thousand cards with several tags each cannot afford.
import { forwardRef, type HTMLAttributes, type ReactNode } from 'react';

export type TagColour =
  | 'default'
  | 'green'
  | 'volcano'
  | 'geekblue'
  | 'purple'
  | 'red'
  | 'blue'
  | 'processing'
  | 'warning'
  | 'error';

export interface CardTagProps extends HTMLAttributes<HTMLSpanElement> {
  colour?: TagColour;
  icon?: ReactNode;
}

// Pop-ups (the tooltip, the move menu) attach to the tag's own element.
export const CardTag = forwardRef<HTMLSpanElement, CardTagProps>(function CardTag(
  { colour = 'default', icon, className, children, ...rest },
  ref,
) {
  const classes = `corvela-tag corvela-tag-${colour}${className ? ` ${className}` : ''}`;
  return (
    <span ref={ref} className={classes} {...rest}>
      {icon}
      {icon ? <span>{children}</span> : children}
    </span>
  );
});
