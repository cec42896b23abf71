// The property shown by the property layout, handed to the pages inside it.
// A module of its own, so that pages need not import the layout (which
// imports the page registry, which imports the pages).
import { useOutletContext } from 'react-router-dom';
import type { Property } from '../bridge/types';

// The shown property, or null when it could not be read.
export const useProperty = () => useOutletContext<Property | null>();
