// The property shown by the property layout, handed to the pages inside it.
// A module of its own, so that pages need not import the layout (which
// imports the page registry, which imports the pages).
import { useOutletContext } from 'react-router-dom';
import type { Property } from '../bridge/types';
import { propertyFileName } from '../components/exportFile';

// The shown property, or null when it could not be read.
export const useProperty = () => useOutletContext<Property | null>();

// The default name of a file exported from a page of the shown property:
// what, the property's name and today's date ("broken-links-acme-2026-12-17.csv").
export function useExportFileName(propertyID: number) {
  const p = useProperty();
  return (what: string, ext: string) => propertyFileName(p ?? { id: propertyID, name: '' }, what, ext);
}
